// Draws the program's icon, the save-report picture of the window, into the
// layout of the hicolor icon theme: OUTDIR/NxN/apps/rect2polar-bench.png for
// every size of ProgramIconSizes (the picture enlarged without smoothing, on
// a transparent background) and OUTDIR/scalable/apps/rect2polar-bench.svg
// (the same drawing as vectors): draw-icon OUTDIR
#include "window/Pictures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

namespace r2p {

namespace {
bool Fail(const QString& path)
{
    std::fprintf(stderr, "draw-icon: cannot write %s\n", qPrintable(path));
    return false;
}

// Makes the folder of `path` and returns the path.
QString InFolder(const QString& root, const QString& folder, const QString& name)
{
    QDir(root).mkpath(folder);
    return root + "/" + folder + "/" + name;
}

bool WriteAll(const QString& root)
{
    for (int side : ProgramIconSizes) {
        const QString path = InFolder(root, QString("%1x%1/apps").arg(side), "rect2polar-bench.png");
        if (!ProgramIconImage(side).save(path, "PNG"))
            return Fail(path);
    }
    const QString path = InFolder(root, "scalable/apps", "rect2polar-bench.svg");
    QFile svg(path);
    const QByteArray bytes = ProgramIconSvg();
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) || svg.write(bytes) != bytes.size() || !svg.flush())
        return Fail(path);
    svg.close();
    return svg.error() == QFileDevice::NoError || Fail(path);
}
} // namespace

} // namespace r2p

using namespace r2p;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-icon OUTDIR\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    return WriteAll(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

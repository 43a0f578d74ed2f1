#include "isolation/LibraryImage.h"

#include "kernels/KernelLibrary.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace r2p {

namespace {
// A library larger than this is no kernel library.
constexpr off_t MaxLibraryBytes = off_t{256} << 20;

[[noreturn]] void Refuse(const std::string& path, const std::string& why)
{
    throw EKernelLibraryError("kernel library " + path + ": " + why);
}

class TDescriptor {
public:
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

std::string Sha256OfDescriptor(int fd)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        return {};
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(digest.get(), buffer, static_cast<std::size_t>(n)) != 1)
            return {};
        at += n;
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.get(), value, &length) != 1)
        return {};
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", value[i]);
        hex += pair;
    }
    return hex;
}

std::shared_ptr<const TLibraryImage> TLibraryImage::Read(const std::string& path)
{
    TDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        Refuse(path, std::string("cannot be read: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        Refuse(path, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        Refuse(path, "is not a regular file");
    if (st.st_size > MaxLibraryBytes)
        Refuse(path, "larger than 256 MiB");
    TDescriptor copy(::memfd_create("kernel-library", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (copy.Get() < 0)
        Refuse(path, std::string("cannot make an in-memory copy: ") + std::strerror(errno));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Refuse(path, std::string("cannot be read: ") + std::strerror(errno));
        if (n == 0)
            break;
        if (!WriteAll(copy.Get(), buffer, static_cast<std::size_t>(n)))
            Refuse(path, std::string("cannot make an in-memory copy: ") + std::strerror(errno));
    }
    if (::fcntl(copy.Get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        Refuse(path, std::string("cannot seal the in-memory copy: ") + std::strerror(errno));
    std::string sha = Sha256OfDescriptor(copy.Get());
    if (sha.empty())
        Refuse(path, "cannot hash the in-memory copy");
    return std::shared_ptr<const TLibraryImage>(new TLibraryImage(path, copy.Release(), std::move(sha)));
}

TLibraryImage::TLibraryImage(std::string path, int fd, std::string sha256)
    : path_(std::move(path)), fd_(fd), sha256_(std::move(sha256))
{
}

TLibraryImage::~TLibraryImage()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TLibraryImage::FileChanged() const
{
    TDescriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    return file.Get() < 0 || Sha256OfDescriptor(file.Get()) != sha256_;
}

} // namespace r2p

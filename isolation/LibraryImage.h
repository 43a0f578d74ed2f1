// A kernel library as the program read it: the file's bytes, read once into
// a sealed in-memory file (memfd_create with every seal), and their SHA-256.
// Workers load that copy through its descriptor, so what was listed, hashed,
// checked and timed is one file whatever happens to the path later (cp over
// a library rewrites the same inode, so a descriptor of the path would not
// do). The programs never load it themselves.
#pragma once

#include <memory>
#include <string>

namespace r2p {

class TLibraryImage {
public:
    // Reads the file at path. Raises EKernelLibraryError (the path and the
    // reason) when it cannot be read or copied.
    static std::shared_ptr<const TLibraryImage> Read(const std::string& path);
    ~TLibraryImage();
    TLibraryImage(const TLibraryImage&) = delete;
    TLibraryImage& operator=(const TLibraryImage&) = delete;

    const std::string& Path() const { return path_; }  // as the user named it
    const std::string& Sha256() const { return sha256_; }
    // The sealed copy; a worker gets it as its descriptor 4.
    int Descriptor() const { return fd_; }
    // True when the file at the path no longer holds these bytes (rebuilt,
    // replaced or gone).
    bool FileChanged() const;

private:
    TLibraryImage(std::string path, int fd, std::string sha256);
    std::string path_;
    int fd_ = -1;
    std::string sha256_;
};

// The SHA-256 of a descriptor's bytes from its start, in lower-case
// hexadecimal; empty when it cannot be read.
std::string Sha256OfDescriptor(int fd);

} // namespace r2p

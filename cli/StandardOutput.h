// Standard output through write(2), for rect2polar-cli's main.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>
#include <streambuf>

namespace r2p {

// Standard output through write(2), with the reason of the first failed
// write kept (a full disk, /dev/full, a closed descriptor): the program then
// says so and exits 4 instead of losing its output silently. After a failure
// every further write fails at once.
class TStandardOutput final : public std::streambuf {
public:
    TStandardOutput() { setp(buffer_, buffer_ + sizeof buffer_); }
    int Error() const { return error_; }

protected:
    int_type overflow(int_type c) override
    {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain()
    {
        const char* p = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        while (left > 0 && error_ == 0) {
            const ssize_t n = write(STDOUT_FILENO, p, left);
            if (n < 0 && errno != EINTR)
                error_ = errno;
            if (n > 0) {
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return error_ == 0;
    }

    static constexpr std::size_t BufferBytes = 64 * 1024;
    char buffer_[BufferBytes];
    int error_ = 0;
};

} // namespace r2p

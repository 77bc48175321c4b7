#pragma once

#include <csignal>
#include <sys/resource.h>

namespace kelvora::test {

// While it lives, no file of this process may grow beyond `bytes`: a write past
// the limit fails with EFBIG as on a full disk (SIGXFSZ is ignored so that it does
// not end the process). The limit and the signal's handling are restored on
// destruction, so keep it around the one write under test.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_old);
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = _old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _old_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit _old {};
    void (*_old_handler)(int) = nullptr;
};

} // namespace kelvora::test

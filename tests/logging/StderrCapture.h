#pragma once

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

// Redirects file descriptor 2 into a temporary file for the lifetime of the object, so a
// test can read what the code under test wrote to standard error.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        file_ = std::tmpfile();
        if (file_)
            ::dup2(::fileno(file_), STDERR_FILENO);
    }

    ~StderrCapture()
    {
        restore();
        if (file_)
            std::fclose(file_);
    }

    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far; ends the redirection.
    QByteArray take()
    {
        restore();
        QByteArray out;
        if (!file_)
            return out;
        std::rewind(file_);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0)
            out.append(chunk, static_cast<int>(n));
        return out;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

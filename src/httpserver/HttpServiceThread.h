#pragma once

#include "httpserver/HttpServiceConfig.h"

#include <QThread>

#include <memory>

namespace kalo::pc {

class HttpServer;

// The PC-side service on a thread of its own, from which cameras download their packages and
// to which they report. The service object lives in that thread and is deleted there when the
// thread ends.
class HttpServiceThread
{
public:
    // The request in hand is finished before the thread ends; each is bounded.
    static constexpr int kStopWaitMs = 30000;

    // The application's service, configured from GlobalParams when it starts, or the given one.
    HttpServiceThread();
    explicit HttpServiceThread(const HttpServiceConfig& config);
    // Stops the thread and waits for it, at most kStopWaitMs; should it not end by then, it is
    // left running with a critical log line rather than destroyed under itself.
    ~HttpServiceThread();

    HttpServiceThread(const HttpServiceThread&) = delete;
    HttpServiceThread& operator=(const HttpServiceThread&) = delete;

    void start();
    // Valid until this object is destroyed.
    HttpServer* server() const { return server_; }

private:
    void adopt();

    std::unique_ptr<QThread> thread_;
    HttpServer* server_ = nullptr;
};

} // namespace kalo::pc

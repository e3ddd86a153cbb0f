// The HTTP library's server with the connection handling of `gasrender serve`:
// a slow or hostile client must not hold the server. Each connection reads a
// request's head itself before the library parses it, with
//   - a deadline for the whole head (a header line every few seconds no longer
//     keeps a worker forever), and limits on its size and header count (431);
//   - 411 at once for a body-carrying method without Content-Length (the library
//     would wait for the connection to close);
//   - TCP_NODELAY and one write per answer, so that a keep-alive answer is not
//     held back by the delayed acknowledgement of its first half;
// and the workers are many enough that a handful of slow clients leaves room.
// Used only inside gasrender-serve.so.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

struct GuardedHttpLimits {
    // The whole head of a request, from its first byte to its empty line.
    std::chrono::milliseconds fHeadDeadline{10000};
    // How long a connection may wait for the first byte of its next request.
    std::chrono::milliseconds fIdleTimeout{5000};
    size_t fMaxHeaderCount = 100;
    size_t fMaxHeadBytes = 64 * 1024;
    size_t fMaxRequestsPerConnection = 100;
    size_t fWorkers = 64;
};

class GuardedHttpServer final : public httplib::Server {
public:
    explicit GuardedHttpServer(const GuardedHttpLimits& limits = {});
    // Stops serving: connections end after their current request.
    void Stop();

private:
    bool process_and_close_socket(socket_t socket) override;

    GuardedHttpLimits fLimits;
    std::atomic<bool> fStopping{false};
};

#include "GuardedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting connection looks whether the server is stopping.
constexpr std::chrono::milliseconds kStopPollInterval{100};

// How long, and how much, a refused request's remaining input is read and dropped.
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr size_t kMaxDrainBytes = 1 << 20;

enum class HeadOutcome { kReady, kGone, kTooSlow, kTooLarge, kTooManyHeaders, kNeedsLength };

bool SameName(const std::string& a, const char* b) {
    const size_t length = std::strlen(b);
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Waits until the socket can be read (POLLIN) or written (POLLOUT), at most for
// timeout; false on time-out or error.
bool WaitFor(int socket, short events, std::chrono::milliseconds timeout) {
    pollfd entry{socket, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, static_cast<int>(std::max<int64_t>(0, timeout.count())));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// One connection as the library's parser reads it: the head already read by
// ReadHead first, then the socket, each read bounded by the read time-out and the
// whole request by a deadline; answers are gathered and sent in one write.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int socket, std::chrono::milliseconds readTimeout,
                     std::chrono::milliseconds writeTimeout)
        : fSocket(socket), fReadTimeout(readTimeout), fWriteTimeout(writeTimeout) {}

    // Reads the next request's head (up to and with its empty line) into the
    // buffer, waiting at most idle for its first byte and limits.fHeadDeadline for
    // the rest.
    HeadOutcome ReadHead(const GuardedHttpLimits& limits, std::chrono::milliseconds idle,
                         const std::atomic<bool>& stopping) {
        fIn.erase(0, fInStart);
        fInStart = 0;
        const Clock::time_point idleEnd = Clock::now() + idle;
        Clock::time_point headEnd{};
        bool started = false;
        for (;;) {
            // Blank lines between requests are skipped, as the protocol allows.
            while (!fIn.empty() && (fIn[0] == '\n' || fIn.compare(0, 2, "\r\n") == 0))
                fIn.erase(0, fIn[0] == '\n' ? 1 : 2);
            if (!started && !fIn.empty()) {
                started = true;
                headEnd = Clock::now() + limits.fHeadDeadline;
            }
            const HeadOutcome scanned = ScanHead(limits);
            if (scanned != HeadOutcome::kGone) return scanned; // complete, or over a limit
            if (stopping) return HeadOutcome::kGone;
            const Clock::time_point end = started ? headEnd : idleEnd;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return started ? HeadOutcome::kTooSlow : HeadOutcome::kGone;
            if (!WaitFor(fSocket, POLLIN, std::min(left, kStopPollInterval))) continue;
            char chunk[4096];
            const ssize_t got = recv(fSocket, chunk, sizeof chunk, 0);
            if (got == 0) return HeadOutcome::kGone;
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return HeadOutcome::kGone;
            }
            fIn.append(chunk, static_cast<size_t>(got));
        }
    }

    // The deadline of the rest of the request (its body).
    void SetDeadline(Clock::time_point deadline) { fDeadline = deadline; }

    // Sends what the library wrote; false when the client does not take it.
    bool Flush() {
        size_t sent = 0;
        while (sent < fOut.size()) {
            if (!WaitFor(fSocket, POLLOUT, fWriteTimeout)) break;
            const ssize_t n = send(fSocket, fOut.data() + sent, fOut.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        const bool all = sent == fOut.size();
        fOut.clear();
        return all;
    }

    // An answer of our own, after which the connection closes. What the client
    // still sends is read and dropped for a moment: closing with unread input would
    // reset the connection and could take the answer with it.
    void Refuse(int status, const char* reason, const std::string& message) {
        const std::string body = "{\"error\":\"" + message + "\"}";
        fOut = "HTTP/1.1 " + std::to_string(status) + " " + reason +
               "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        if (!Flush()) return;
        shutdown(fSocket, SHUT_WR);
        const Clock::time_point end = Clock::now() + kDrainTime;
        size_t drained = 0;
        char chunk[4096];
        while (drained < kMaxDrainBytes && Clock::now() < end &&
               WaitFor(fSocket, POLLIN, kStopPollInterval)) {
            const ssize_t n = recv(fSocket, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            drained += static_cast<size_t>(n);
        }
    }

    bool is_readable() const override {
        return fInStart < fIn.size() || WaitFor(fSocket, POLLIN, fReadTimeout);
    }
    bool is_writable() const override { return true; } // written out by Flush

    ssize_t read(char* data, size_t size) override {
        if (fInStart < fIn.size()) {
            const size_t n = std::min(size, fIn.size() - fInStart);
            std::memcpy(data, fIn.data() + fInStart, n);
            fInStart += n;
            return static_cast<ssize_t>(n);
        }
        // An interim answer (100 Continue) must reach the client before its body
        // is awaited.
        if (!fOut.empty() && !Flush()) return -1;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(fDeadline - Clock::now());
            if (left.count() <= 0 || !WaitFor(fSocket, POLLIN, std::min(left, fReadTimeout)))
                return -1;
            const ssize_t n = recv(fSocket, data, size, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return n;
        }
    }
    ssize_t write(const char* data, size_t size) override {
        fOut.append(data, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(getsockname, ip, port);
    }
    socket_t socket() const override { return fSocket; }

private:
    // Whether the buffer holds a whole head (kReady), one over a limit, or not
    // yet a whole one (kGone: read on).
    HeadOutcome ScanHead(const GuardedHttpLimits& limits) const {
        size_t lines = 0, at = 0;
        std::string method;
        bool hasLength = false;
        for (;;) {
            const size_t end = fIn.find('\n', at);
            if (end == std::string::npos) break;
            const std::string line = fIn.substr(at, end - at);
            at = end + 1;
            if (Trimmed(line).empty()) {
                if (lines == 0) continue;
                // Methods whose body the library reads: without a length it would
                // read until the client closes the connection.
                const bool carriesBody = method == "POST" || method == "PUT" || method == "PATCH" ||
                                         method == "DELETE" || method == "PRI";
                return carriesBody && !hasLength ? HeadOutcome::kNeedsLength : HeadOutcome::kReady;
            }
            if (++lines == 1) {
                method = line.substr(0, line.find(' '));
                continue;
            }
            if (lines - 1 > limits.fMaxHeaderCount) return HeadOutcome::kTooManyHeaders;
            const std::string name = Trimmed(line.substr(0, line.find(':')));
            if (SameName(name, "content-length") || SameName(name, "transfer-encoding"))
                hasLength = true;
        }
        if (fIn.size() > limits.fMaxHeadBytes) return HeadOutcome::kTooLarge;
        return HeadOutcome::kGone;
    }

    template <typename Query> void Address(Query query, std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ip.clear();
        port = 0;
        if (query(fSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
        char text[INET6_ADDRSTRLEN] = "";
        if (address.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
            inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    int fSocket;
    std::chrono::milliseconds fReadTimeout, fWriteTimeout;
    Clock::time_point fDeadline = Clock::time_point::max();
    std::string fIn;
    size_t fInStart = 0;
    std::string fOut;
};

} // namespace

GuardedHttpServer::GuardedHttpServer(const GuardedHttpLimits& limits) : fLimits(limits) {
    const size_t workers = limits.fWorkers;
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
}

void GuardedHttpServer::Stop() {
    fStopping = true;
    stop();
}

bool GuardedHttpServer::process_and_close_socket(socket_t socket) {
    const int yes = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const auto timeout = [](time_t seconds, time_t microseconds) {
        return std::chrono::milliseconds(seconds * 1000 + microseconds / 1000);
    };
    ConnectionStream stream(socket, timeout(read_timeout_sec_, read_timeout_usec_),
                            timeout(write_timeout_sec_, write_timeout_usec_));
    bool ok = true;
    for (size_t served = 0; served < fLimits.fMaxRequestsPerConnection; ++served) {
        const HeadOutcome head = stream.ReadHead(fLimits, fLimits.fIdleTimeout, fStopping);
        if (head == HeadOutcome::kGone) break;
        if (head == HeadOutcome::kTooSlow) {
            stream.Refuse(408, "Request Timeout", "the request's header came too slowly");
            break;
        }
        if (head == HeadOutcome::kTooLarge || head == HeadOutcome::kTooManyHeaders) {
            stream.Refuse(431, "Request Header Fields Too Large",
                          head == HeadOutcome::kTooLarge
                              ? "the request's header is too large"
                              : "the request has more than " +
                                    std::to_string(fLimits.fMaxHeaderCount) + " header fields");
            break;
        }
        if (head == HeadOutcome::kNeedsLength) {
            stream.Refuse(411, "Length Required",
                          "a request of this method needs a Content-Length (0 for no body)");
            break;
        }
        // The body, if any, has as long again as the head had.
        stream.SetDeadline(Clock::now() + 2 * fLimits.fHeadDeadline);
        const bool last = served + 1 == fLimits.fMaxRequestsPerConnection || fStopping;
        bool closed = false;
        ok = process_request(stream, last, closed, nullptr);
        if (!stream.Flush() || !ok || closed) break;
    }
    shutdown(socket, SHUT_RDWR);
    close(socket);
    return ok;
}

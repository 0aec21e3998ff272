#pragma once

// Small HTTP servers and a client on 127.0.0.1 for the update-check tests. Every wait is bounded and
// every server stops by itself, so a broken client cannot hang a test run.

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace loopback
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/** A TCP socket bound to a free port on 127.0.0.1, closed with this object. */
class BoundSocket
{
public:
    BoundSocket()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback port");
        boundPort = ntohs(address.sin_port);
    }
    ~BoundSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    int port() const { return boundPort; }
    int handle() const { return fd; }
    /** "http://127.0.0.1:<port>". */
    juce::String base() const { return "http://127.0.0.1:" + juce::String(boundPort); }

private:
    int fd = -1;
    int boundPort = 0;
};

/** Reads from a socket until the end of an HTTP head, the peer's close or the deadline. */
inline std::string readHead(int fd, Clock::time_point deadline)
{
    std::string head;
    char chunk[1024];
    while (head.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const auto n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        head.append(chunk, static_cast<size_t>(n));
    }
    return head;
}

/** Whether the peer closed the connection (end of stream or reset) within the wait. */
inline bool peerClosed(int fd, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

/** The status code of "GET target" on 127.0.0.1:port and the head of the answer; 0 without an answer. */
inline std::pair<int, std::string> get(int port, const std::string& target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
    {
        const auto request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        answer = readHead(fd, Clock::now() + milliseconds(10000));
    }
    ::close(fd);

    int status = 0;
    if (answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12)
        status = std::atoi(answer.c_str() + 9);
    return {status, answer.substr(0, answer.find("\r\n\r\n"))};
}

/** A hand-made HTTP server: a handler decides each answer; each connection runs on its own thread. */
class Responder
{
public:
    /** What to do with one request. */
    struct Reply
    {
        enum class Kind
        {
            send,    // send `raw`, then close
            defer,   // wait for answer(); without one the connection is held silent
            longBody // send `raw` as the head, then a body far larger than the socket buffers
        };
        Kind kind = Kind::send;
        std::string raw;

        static Reply status(int code, const std::string& extraHead = {})
        {
            return {Kind::send, "HTTP/1.1 " + std::to_string(code) + " Answer\r\n" + extraHead +
                                    "Content-Length: 0\r\nConnection: close\r\n\r\n"};
        }
        static Reply deferred() { return {Kind::defer, {}}; }
        static Reply longBody(int code)
        {
            return {Kind::longBody,
                    "HTTP/1.1 " + std::to_string(code) + " Answer\r\nConnection: close\r\n\r\n"};
        }
    };

    /** What happened to one connection. */
    struct Record
    {
        std::string head;               // the request line and headers
        bool clientClosedFirst = false; // the client hung up while this server still held or sent
        Clock::duration heldFor{};      // from the end of the request to the client's close or the server's
        long long bodyBytesSent = 0;    // for long bodies
    };

    /** The handler is called with the request's index (from 0) and its target. */
    explicit Responder(std::function<Reply(int, const std::string&)> handlerToUse,
                       milliseconds holdLimitToUse = milliseconds(30000))
        : handler(std::move(handlerToUse)), holdLimit(holdLimitToUse)
    {
        ::listen(socket.handle(), 16);
        acceptor = std::thread([this] { acceptLoop(); });
    }

    ~Responder()
    {
        stopping = true;
        changed.notify_all();
        acceptor.join();
        for (auto& t : connections)
            t.join();
    }

    juce::String base() const { return socket.base(); }

    /** Waits until `count` requests have arrived; false if they do not arrive in time. */
    bool waitForRequests(int count, milliseconds limit = milliseconds(20000))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return static_cast<int>(records.size()) >= count; });
    }

    /** Waits until connection `index` has ended; false if it does not end in time. */
    bool waitForEnd(int index, milliseconds limit = milliseconds(40000))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return ended.count(index) != 0; });
    }

    /** Answers a deferred request. */
    void answer(int index, const Reply& reply)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        answers[index] = reply.raw;
        changed.notify_all();
    }

    int requestCount()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(records.size());
    }

    Record record(int index)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return records.at(static_cast<size_t>(index));
    }

private:
    void acceptLoop()
    {
        while (!stopping)
        {
            pollfd p{socket.handle(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(socket.handle(), nullptr, nullptr);
            if (fd >= 0)
                connections.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        const auto head = readHead(fd, Clock::now() + milliseconds(10000));
        int index;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            index = static_cast<int>(records.size());
            records.push_back({head});
            changed.notify_all();
        }
        const auto lineEnd = head.find(' ') == std::string::npos ? 0 : head.find(' ') + 1;
        const auto target = head.substr(lineEnd, head.find(' ', lineEnd) - lineEnd);
        auto reply = handler(index, target);

        const auto start = Clock::now();
        bool clientClosed = false;
        long long bodyBytes = 0;
        if (reply.kind == Reply::Kind::defer)
        {
            // Silent until answered, the client hangs up, or the hold limit is reached.
            while (!stopping && Clock::now() - start < holdLimit)
            {
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    if (answers.count(index) != 0)
                    {
                        reply.raw = answers[index];
                        break;
                    }
                }
                if (peerClosed(fd, 10))
                {
                    clientClosed = true;
                    break;
                }
            }
        }

        if (!clientClosed)
            ::send(fd, reply.raw.data(), reply.raw.size(), MSG_NOSIGNAL);

        if (reply.kind == Reply::Kind::longBody)
        {
            // Only a client that reads the body takes all of it: the kernel buffers hold a few MiB.
            const std::string chunk(16384, 'x');
            while (!stopping && Clock::now() - start < holdLimit && bodyBytes < longBodyBytes)
            {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 10) <= 0)
                    continue;
                const auto n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                {
                    clientClosed = true;
                    break;
                }
                bodyBytes += n > 0 ? n : 0;
            }
        }
        else if (!clientClosed)
        {
            // Let the client read the answer and hang up before this side closes.
            ::shutdown(fd, SHUT_WR);
            clientClosed = peerClosed(fd, 5000);
        }

        const auto heldFor = Clock::now() - start;
        ::close(fd);

        const std::lock_guard<std::mutex> lock(mutex);
        auto& r = records[static_cast<size_t>(index)];
        r.clientClosedFirst = clientClosed;
        r.heldFor = heldFor;
        r.bodyBytesSent = bodyBytes;
        ended.insert(index);
        changed.notify_all();
    }

    static constexpr long long longBodyBytes = 64 << 20;

    std::function<Reply(int, const std::string&)> handler;
    const milliseconds holdLimit;
    BoundSocket socket;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::vector<std::thread> connections; // touched only by the acceptor, then by the destructor

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Record> records;
    std::map<int, std::string> answers;
    std::set<int> ended;
};

/** The update service run by PHP's built-in server from a copy of the service directory, with the
    latest release of the test's choosing. */
class PhpService
{
public:
    PhpService(const juce::File& serviceDirectory, const juce::String& latestRelease)
    {
        // A name of its own: test programs run side by side, and a name that is merely free now may be
        // taken by another one before it is created.
        directory = juce::File::getSpecialLocation(juce::File::tempDirectory)
                        .getChildFile("brindlemorrow-service-" + juce::Uuid().toString());
        directory.createDirectory();
        serviceDirectory.getChildFile("brindlemorrow_update.php")
            .copyFileTo(directory.getChildFile("brindlemorrow_update.php"));
        directory.getChildFile("latest-release.php")
            .replaceWithText("<?php\nreturn '" + latestRelease + "';\n");

        // The free port found here may be taken before PHP binds it; then PHP exits and we try again.
        for (int attempt = 0; attempt < 5 && servingPort == 0; ++attempt)
        {
            const int port = BoundSocket().port();
            if (!php.start(juce::StringArray{"php", "-S", "127.0.0.1:" + juce::String(port), "-t",
                                             directory.getFullPathName()},
                           0))
                break;
            for (const auto deadline = Clock::now() + milliseconds(10000);
                 servingPort == 0 && php.isRunning() && Clock::now() < deadline;
                 std::this_thread::sleep_for(milliseconds(20)))
                if (get(port, "/").first != 0)
                    servingPort = port;
        }
    }

    ~PhpService()
    {
        php.kill();
        php.waitForProcessToFinish(5000);
        directory.deleteRecursively();
    }

    /** 0 when PHP could not be started. */
    int port() const { return servingPort; }
    juce::String base() const { return "http://127.0.0.1:" + juce::String(servingPort); }

private:
    juce::File directory;
    juce::ChildProcess php;
    int servingPort = 0;
};
} // namespace loopback

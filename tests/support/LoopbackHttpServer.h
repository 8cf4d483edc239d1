/*
 * Serves canned HTTP replies over a loopback socket so that client code can be run against normal,
 * silent and endless peers. The constructor binds and listens before it starts the thread, so a
 * client can connect as soon as it returns. That thread loops in run, which accepts a connection,
 * lets serve read the request and act on the chosen behaviour, and then closes the socket. Waits
 * are cut into short slices that recheck timeIsUp, which lets the destructor stop and join the
 * thread promptly. Callers follow progress through atomics and one mutex-guarded string.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace zavtest
{
// A one-connection-at-a-time HTTP server on 127.0.0.1 with an ephemeral port,
// run by a thread of its own. It answers every request the same way, and
// stops by itself after maxRunMs at the latest.
class LoopbackHttpServer
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Behaviour
    {
        reply,       // a 200 reply with the body (with or without its length)
        closeAtOnce, // reads the request and closes without a byte
        neverAnswer, // reads the request and then holds the connection, silent
        endless      // a 200 reply with no length whose body goes on for bodyBytes
    };

    struct Setup
    {
        // Fixed for the server's life. The body and announceLength matter only to reply, and
        // maxRunMs counts from construction, not from the first request.
        Behaviour behaviour = Behaviour::reply;
        std::string body;
        bool announceLength = true;
        size_t bodyBytes = 0; // endless only
        int maxRunMs = 20000;
    };

    // Leaves maxRunMs at its default; a caller wanting another limit changes it in the returned
    // Setup before constructing the server.
    static Setup serving (Behaviour behaviour, std::string body = {}, bool announceLength = true, size_t bodyBytes = 0)
    {
        Setup s;
        s.behaviour = behaviour;
        s.body = std::move (body);
        s.announceLength = announceLength;
        s.bodyBytes = bodyBytes;
        return s;
    }

    // A failure leaves boundPort at 0 and starts no thread, so check isListening before using url.
    explicit LoopbackHttpServer (Setup s) : setup (std::move (s))
    {
        listenFd = ::socket (AF_INET, SOCK_STREAM, 0);

        if (listenFd < 0)
            return;

        const int yes = 1;
        ::setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 makes the kernel pick a free port; getsockname then reads back which one it
        // chose.
        addr.sin_port = 0;
        socklen_t len = sizeof (addr);

        if (::bind (listenFd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) != 0
            || ::listen (listenFd, 8) != 0
            || ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&addr), &len) != 0)
        {
            ::close (listenFd);
            listenFd = -1;
            return;
        }

        boundPort = ntohs (addr.sin_port);
        // Started last, because run uses the listening socket and the members initialised before
        // this body.
        thread = std::thread ([this] { run(); });
    }

    ~LoopbackHttpServer()
    {
        // The order matters: the flag ends the loops, the join waits for the thread's last use of
        // listenFd, and only then is the socket closed.
        stop = true;

        if (thread.joinable())
            thread.join();

        if (listenFd >= 0)
            ::close (listenFd);
    }

    bool isListening() const { return boundPort > 0; }
    juce::URL url() const { return juce::URL ("http://127.0.0.1:" + juce::String (boundPort) + "/versions.xml"); }

    // A port on which nothing listens: bound once and closed again.
    static int unusedPort()
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t len = sizeof (addr);
        ::bind (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr));
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&addr), &len);
        ::close (fd);
        return ntohs (addr.sin_port);
    }

    int requestsSeen() const { return requests; }
    bool isHoldingConnection() const { return holding; }
    size_t bytesSent() const { return sent; }

    // Returns a copy taken under the lock, since the server thread may be writing the string; it
    // is empty until a request has been read.
    std::string firstRequestLine() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return requestLine;
    }

private:
    bool timeIsUp() const { return stop || Clock::now() >= deadline; }

    void run()
    {
        while (! timeIsUp())
        {
            // Polling first keeps accept from blocking on an idle socket, so stop is noticed
            // within about 10 ms.
            pollfd p { listenFd, POLLIN, 0 };

            if (::poll (&p, 1, 10) <= 0)
                continue;

            const int fd = ::accept (listenFd, nullptr, nullptr);

            if (fd < 0)
                continue;

            // The connection is served to its end before the next accept; later clients wait in
            // the listen backlog.
            serve (fd);
            ::close (fd);
        }
    }

    void serve (int fd)
    {
        if (! readRequest (fd))
            return;

        switch (setup.behaviour)
        {
            case Behaviour::reply:
            {
                std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";

                // Without a length the client can find the end of the body only by the connection
                // closing, which run does once serve returns.
                if (setup.announceLength)
                    head += "Content-Length: " + std::to_string (setup.body.size()) + "\r\n";

                sendAll (fd, head + "\r\n" + setup.body);
                break;
            }

            case Behaviour::closeAtOnce:
                break;

            case Behaviour::neverAnswer:
                // Raised only after the whole request has been read, so a caller that sees it
                // knows the client is now waiting for an answer.
                holding = true;

                while (! timeIsUp())
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));

                holding = false;
                break;

            case Behaviour::endless:
            {
                if (! sendAll (fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<versions>"))
                    break;

                const std::string chunk (64 * 1024, ' ');

                // The sent total includes the 72-byte head and is tested before each 64 KiB chunk,
                // so the body can overshoot. With bodyBytes at 100000 on a first request, it goes
                // from 72 to 65608 to 131144 and stops after two chunks.
                while (sent < setup.bodyBytes && sendAll (fd, chunk))
                {
                }

                break;
            }
        }
    }

    // Reads up to the blank line that ends the headers. Searching the whole accumulated text finds
    // that line even when it is split between two recv calls. Returns false if time runs out, the
    // peer closes or recv fails, and such a request is not counted.
    bool readRequest (int fd)
    {
        std::string request;
        char buffer[1024];

        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            if (timeIsUp())
                return false;

            pollfd p { fd, POLLIN, 0 };

            if (::poll (&p, 1, 10) <= 0)
                continue;

            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

            if (n <= 0)
                return false;

            request.append (buffer, (size_t) n);
        }

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (requests == 0)
                requestLine = request.substr (0, request.find ("\r\n"));
        }

        // Incremented after the line is stored, so whoever sees a count of 1 can already read
        // firstRequestLine.
        ++requests;
        return true;
    }

    // Sends everything unless the peer goes away or the server must stop.
    bool sendAll (int fd, const std::string& data)
    {
        size_t done = 0;

        while (done < data.size())
        {
            if (timeIsUp())
                return false;

            pollfd p { fd, POLLOUT, 0 };

            if (::poll (&p, 1, 10) <= 0)
                continue;

            if ((p.revents & (POLLERR | POLLHUP)) != 0)
                return false;

            // MSG_DONTWAIT makes send take only what fits in the socket buffer, so a client that
            // stops reading cannot block the thread past its deadline. MSG_NOSIGNAL turns a closed
            // peer into an error instead of a SIGPIPE that would end the test process.
            const auto n = ::send (fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);

            if (n < 0)
            {
                // Nothing was sent in these cases, so the same bytes are tried again after the
                // next poll.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;

                return false;
            }

            // A send may be partial, so the next one resumes at this offset.
            done += (size_t) n;
            sent += (size_t) n;
        }

        return true;
    }

    const Setup setup;
    // Initialised from setup, so it must stay declared after it.
    const Clock::time_point deadline { Clock::now() + std::chrono::milliseconds (setup.maxRunMs) };
    int listenFd = -1;
    int boundPort = 0;
    std::atomic<bool> stop { false };
    std::atomic<bool> holding { false };
    std::atomic<int> requests { 0 };
    std::atomic<size_t> sent { 0 };
    mutable std::mutex lock;
    std::string requestLine;
    std::thread thread;
};
} // namespace zavtest

#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/socket.h>

// A library service on 127.0.0.1 that misbehaves on purpose, one way per
// last path segment, each connection on a thread of its own:
//   /silent      accepts and reads the request, then never answers;
//   /drip        announces 1000 bytes and sends one every 100 ms;
//   /huge        announces a 2 GB body and sends it as fast as it can;
//   /endless     sends a body without a length, for ever;
//   /broken      announces 1000 bytes, sends 300, then closes;
//   /sized       200 with a body of sizedBodyBytes;
//   /loop        redirects to itself;
//   anything else: 200 with the body "ok".
// Everything ends when the server is destroyed.
class MisbehavingServer
{
public:
    MisbehavingServer()
    {
        if (listener.createListener (0, "127.0.0.1"))
            acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~MisbehavingServer()
    {
        stopping.store (true);
        if (acceptor.joinable())
            acceptor.join();
        for (auto& t : clients)
            t.join();
        listener.close();
    }

    // Between the quick limits' JSON and audio caps of the tests.
    static constexpr size_t sizedBodyBytes = 100 * 1024;

    juce::String getBaseAddress() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/"; }
    int getConnections() const { return connections.load(); }

private:
    void acceptLoop()
    {
        while (! stopping.load())
        {
            if (listener.waitUntilReady (true, 20) <= 0)
                continue;
            std::shared_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;
            ++connections;
            clients.emplace_back ([this, client] { serve (*client); });
        }
    }

    bool send (juce::StreamingSocket& client, const std::string& text)
    {
        size_t sent = 0;
        while (sent < text.size() && ! stopping.load())
        {
            if (client.waitUntilReady (false, 20) <= 0)
                continue;
            // The proxy hangs up on floods: a plain write would raise SIGPIPE.
            const auto n = ::send (client.getRawSocketHandle(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += (size_t) n;
        }
        return sent == text.size();
    }

    void idle (int ms)
    {
        for (int waited = 0; waited < ms && ! stopping.load(); waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    void serve (juce::StreamingSocket& client)
    {
        std::string request;
        char chunk[1024];
        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536 && ! stopping.load())
        {
            if (client.waitUntilReady (true, 20) <= 0)
                continue;
            const int n = client.read (chunk, (int) sizeof (chunk), false);
            if (n <= 0)
                return;
            request.append (chunk, (size_t) n);
        }
        // Shut down before a whole request head arrived (or none at all): there
        // is nothing to parse, and an empty line has no target to cut.
        if (request.find ("\r\n\r\n") == std::string::npos)
            return;
        const auto line = request.substr (0, request.find ("\r\n"));
        const auto first = line.find (' '), last = line.rfind (' ');
        const auto target = first != std::string::npos && last > first ? line.substr (first + 1, last - first - 1) : std::string();
        // The behaviour is named by the last segment, whatever comes before it.
        const auto slash = target.rfind ('/');
        const auto path = slash != std::string::npos ? target.substr (slash) : std::string();

        const std::string headEnd = "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        const std::string block (64 * 1024, 'x');
        if (path == "/silent")
        {
            idle (1 << 30);
        }
        else if (path == "/drip")
        {
            if (send (client, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n" + headEnd))
                while (! stopping.load() && send (client, "x"))
                    idle (100);
        }
        else if (path == "/huge")
        {
            if (send (client, "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n" + headEnd))
                while (! stopping.load() && send (client, block)) {}
        }
        else if (path == "/endless")
        {
            if (send (client, "HTTP/1.1 200 OK\r\n" + headEnd))
                while (! stopping.load() && send (client, block)) {}
        }
        else if (path == "/broken")
        {
            send (client, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n" + headEnd + std::string (300, 'b'));
        }
        else if (path == "/sized")
        {
            send (client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (sizedBodyBytes) + "\r\n" + headEnd
                              + std::string (sizedBodyBytes, 's'));
        }
        else if (path == "/loop")
        {
            send (client, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n" + headEnd);
        }
        else
        {
            send (client, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + headEnd + "ok");
        }
        client.close();
    }

    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false };
    std::atomic<int> connections { 0 };
    std::thread acceptor;
    std::list<std::thread> clients; // touched by the acceptor thread, joined after it ends
};

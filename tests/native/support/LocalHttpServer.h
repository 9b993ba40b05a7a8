/*
 * Runs a single-thread HTTP server for tests. The constructor binds a listener and starts the
 * thread only if binding worked, so isRunning shows whether the server is usable. run accepts one
 * connection at a time, and serve reads the request head, records its target under requestsMutex,
 * asks the handler for a Reply and writes it with Connection: close. Connections are served one
 * after another, so one Reply's delay holds up every later request.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A stand-in for the library service: an HTTP/1.1 server on 127.0.0.1 that
// answers one request per connection from a handler. Tests start and stop it.
class LocalHttpServer : private juce::Thread
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        int delayMs = 0; // wait before anything is sent
        std::string location = {}; // sent as a Location header when not empty
    };

    using Handler = std::function<Reply (const juce::String& target)>;

    explicit LocalHttpServer (Handler h, const juce::String& address = "127.0.0.1")
        : juce::Thread ("LocalHttpServer"), handler (std::move (h)), host (address)
    {
        // Port 0 lets the system pick a free port, which getPort reads back.
        if (listener.createListener (0, address))
            startThread();
    }

    ~LocalHttpServer() override
    {
        // Signalled before stopThread so a delay waiting in serve ends at once instead of running
        // out the 5 s timeout.
        stopEvent.signal();
        stopThread (5000);
        listener.close();
    }

    bool isRunning() const { return isThreadRunning(); }
    int getPort() const { return listener.getBoundPort(); }
    juce::String getBaseAddress() const { return "http://" + host + ":" + juce::String (getPort()) + "/"; }

    // Request targets (path and query) in arrival order.
    juce::StringArray getRequests() const
    {
        std::lock_guard<std::mutex> lock (requestsMutex);
        return requests;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            // The 50 ms wait lets the loop recheck threadShouldExit; zero or below means a timeout
            // or an error.
            if (listener.waitUntilReady (true, 50) <= 0)
                continue;

            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client != nullptr)
                serve (*client);
        }
    }

    void serve (juce::StreamingSocket& client)
    {
        std::string request;
        char chunk[1024];
        // Reads only up to the blank line ending the head, capped at 64 KiB, and leaves any body
        // unread. Two seconds of silence or a closed connection drops the request without
        // recording it.
        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536)
        {
            if (client.waitUntilReady (true, 2000) <= 0)
                return;
            const int n = client.read (chunk, (int) sizeof (chunk), false);
            if (n <= 0)
                return;
            request.append (chunk, (size_t) n);
        }

        // "GET <target> HTTP/1.1"
        const juce::String line (request.substr (0, request.find ("\r\n")));
        // For example, "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
        const auto target = line.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
        {
            std::lock_guard<std::mutex> lock (requestsMutex);
            requests.add (target);
        }

        const auto reply = handler (target);
        // wait returns true only once the destructor has signalled, and then nothing is sent.
        if (reply.delayMs > 0 && stopEvent.wait (reply.delayMs))
            return;

        // The reason phrase is always "Status", whatever the code.
        std::string head = "HTTP/1.1 " + std::to_string (reply.status) + " Status\r\n"
                         + "Content-Length: " + std::to_string (reply.body.size()) + "\r\n"
                         + "Content-Type: application/octet-stream\r\n"
                         + (reply.location.empty() ? std::string() : "Location: " + reply.location + "\r\n")
                         + "Connection: close\r\n\r\n";
        const std::string all = head + reply.body;
        size_t sent = 0;
        // write may send only part of the data, so the loop keeps going until every byte is out or
        // a write fails.
        while (sent < all.size())
        {
            const int n = client.write (all.data() + sent, (int) (all.size() - sent));
            if (n <= 0)
                return;
            sent += (size_t) n;
        }
        // Let the client read everything before the socket goes.
        client.waitUntilReady (true, 1000);
    }

    Handler handler;
    juce::String host;
    juce::StreamingSocket listener;
    // Manual reset means that once signalled it stays set, so every later delay wait returns at
    // once.
    juce::WaitableEvent stopEvent { true };
    mutable std::mutex requestsMutex;
    juce::StringArray requests;
};

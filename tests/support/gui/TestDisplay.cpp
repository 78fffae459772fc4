#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace nimbrel::test
{
namespace
{
    using DisplayDeadline = std::chrono::steady_clock::time_point;

    // Where a display name ("[protocol/][host]:number[.screen]") reaches its server: the local
    // socket of that number when the host is empty or "unix", else TCP port 6000 + number.
    struct DisplayEndpoint
    {
        bool local = true;
        std::string host;
        int number = 0;
    };

    std::optional<DisplayEndpoint> parseDisplayName (const std::string& name)
    {
        const auto colon = name.rfind (':');
        if (colon == std::string::npos)
            return std::nullopt;

        DisplayEndpoint endpoint;
        std::string protocol;
        endpoint.host = name.substr (0, colon);
        if (const auto slash = endpoint.host.find ('/'); slash != std::string::npos)
        {
            protocol = endpoint.host.substr (0, slash);
            endpoint.host = endpoint.host.substr (slash + 1);
        }

        const auto dot = name.find ('.', colon);
        const auto digits = name.substr (colon + 1, dot == std::string::npos ? std::string::npos : dot - colon - 1);
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of ("0123456789") != std::string::npos)
            return std::nullopt;

        endpoint.number = std::stoi (digits);
        endpoint.local = protocol == "unix" || endpoint.host.empty() || endpoint.host == "unix";
        return endpoint;
    }

    // What a server did with the connection set-up.
    enum class DisplayAnswer
    {
        answered,   // it answered (whether or not it lets this client in)
        noServer,   // nothing listens there
        silent,     // it took the connection and did not answer in time (a stopped server)
        hungUp      // it closed the connection without an answer
    };

    // Waits until the socket is ready for `events` or the deadline passes.
    bool waitForSocket (int socket, short events, DisplayDeadline deadline)
    {
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;

            pollfd watched { socket, events, 0 };
            const auto ready = ::poll (&watched, 1, static_cast<int> (left));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    // A connected stream socket to `address`, or -1: a server that does not take the connection
    // by the deadline (errno ETIMEDOUT) is silent. A local server's queue of connections may be
    // full for a moment while it is busy (EAGAIN): the connection is tried again until then.
    int connectBefore (const sockaddr* address, socklen_t length, DisplayDeadline deadline)
    {
        const int socket = ::socket (address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket < 0)
            return -1;

        int connected = ::connect (socket, address, length);
        while (connected != 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            connected = ::connect (socket, address, length);
        }
        if (connected == 0)
            return socket;
        if (errno == EAGAIN)
            errno = ETIMEDOUT;

        if (errno == EINPROGRESS)
        {
            if (waitForSocket (socket, POLLOUT, deadline))
            {
                int error = 0;
                socklen_t size = sizeof (error);
                if (::getsockopt (socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                    return socket;
                errno = error;
            }
            else
            {
                errno = ETIMEDOUT;
            }
        }

        const auto failure = errno;
        ::close (socket);
        errno = failure;
        return -1;
    }

    bool meansSilent (int error) { return error == ETIMEDOUT; }

    // Sends the connection set-up's opening request (least significant byte first, protocol 11.0,
    // no authorisation) and waits for the first byte of the server's answer. The answer is not
    // read further: a server that wants authorisation still answers, and Xlib then connects with it.
    DisplayAnswer askForAnswer (int socket, DisplayDeadline deadline)
    {
        const std::array<unsigned char, 12> opening { 'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        if (::send (socket, opening.data(), opening.size(), MSG_NOSIGNAL) != static_cast<ssize_t> (opening.size()))
            return errno == EAGAIN ? DisplayAnswer::silent : DisplayAnswer::hungUp;
        if (! waitForSocket (socket, POLLIN, deadline))
            return DisplayAnswer::silent;

        unsigned char status = 0;
        return ::recv (socket, &status, 1, 0) == 1 ? DisplayAnswer::answered : DisplayAnswer::hungUp;
    }

    DisplayAnswer askAt (const sockaddr* address, socklen_t length, DisplayDeadline deadline)
    {
        const int socket = connectBefore (address, length, deadline);
        if (socket < 0)
            return meansSilent (errno) ? DisplayAnswer::silent : DisplayAnswer::noServer;

        const auto answer = askForAnswer (socket, deadline);
        ::close (socket);
        return answer;
    }

    // The local server listens on an abstract socket and on a file of the same name, as Xlib
    // tries them.
    DisplayAnswer askLocalServer (int number, DisplayDeadline deadline)
    {
        const auto path = "/tmp/.X11-unix/X" + std::to_string (number);
        DisplayAnswer answer = DisplayAnswer::noServer;

        for (const bool abstract : { true, false })
        {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const auto offset = abstract ? 1u : 0u;
            std::memcpy (address.sun_path + offset, path.data(), path.size());
            const auto length = static_cast<socklen_t> (offsetof (sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0u : 1u));
            answer = askAt (reinterpret_cast<const sockaddr*> (&address), length, deadline);
            if (answer != DisplayAnswer::noServer)
                return answer;
        }

        return answer;
    }

    DisplayAnswer askNetworkServer (const DisplayEndpoint& endpoint, DisplayDeadline deadline)
    {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo (endpoint.host.c_str(), std::to_string (6000 + endpoint.number).c_str(), &hints, &found) != 0)
            return DisplayAnswer::noServer;

        auto answer = DisplayAnswer::noServer;
        for (auto* address = found; address != nullptr && answer == DisplayAnswer::noServer; address = address->ai_next)
            answer = askAt (address->ai_addr, address->ai_addrlen, deadline);
        ::freeaddrinfo (found);
        return answer;
    }

    // Asks the server until the deadline while it closes connections unanswered: an X server
    // resets once its last client has gone (every test process that closes its windows), and
    // drops the connections it took meanwhile. Only one that keeps hanging up is taken as dead.
    DisplayAnswer askServer (const DisplayEndpoint& endpoint, DisplayDeadline deadline)
    {
        constexpr auto pauseBetweenTries = std::chrono::milliseconds (50);
        while (true)
        {
            const auto answer = endpoint.local ? askLocalServer (endpoint.number, deadline) : askNetworkServer (endpoint, deadline);
            if (answer != DisplayAnswer::hungUp || std::chrono::steady_clock::now() + pauseBetweenTries >= deadline)
                return answer;
            std::this_thread::sleep_for (pauseBetweenTries);
        }
    }

    // Why the display that `name` names cannot be used, asking its server with a time limit;
    // `silent` tells whether it took the connection and did not answer.
    juce::String probeDisplay (const std::string& name, bool& silent)
    {
        silent = false;
        const auto shown = "DISPLAY=" + juce::String (name);
        const auto endpoint = parseDisplayName (name);
        if (! endpoint.has_value())
            return "no X display (" + shown + " names no display)";

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (displayAnswerLimitMs);
        switch (askServer (*endpoint, deadline))
        {
            case DisplayAnswer::answered: break;
            case DisplayAnswer::noServer: return "no X display (no X server listens on " + shown + ")";
            case DisplayAnswer::hungUp: return "no X display (the X server on " + shown + " closed the connection unanswered)";
            case DisplayAnswer::silent:
                silent = true;
                return "no X display (the X server on " + shown + " took the connection and did not answer within "
                       + juce::String (displayAnswerLimitMs / 1000) + " s: a stopped server?)";
        }

        // The server answers: Xlib's own connection, with the authorisation, now ends soon. It is
        // tried twice, as the framework does: a busy server may drop a first one.
        for (int attempt = 0; attempt < 2; ++attempt)
            if (auto* display = XOpenDisplay (name.c_str()))
            {
                XCloseDisplay (display);
                return {};
            }
        return "no X display (the X server on " + shown + " answers but refused this client)";
    }

    // The displays found silent in this process, and the reason, and the reason for a display set
    // aside before the framework started.
    struct SilentDisplays
    {
        std::mutex mutex;
        std::map<std::string, juce::String> reasons;
        juce::String setAsideReason;
    };

    SilentDisplays& silentDisplays()
    {
        static SilentDisplays displays;
        return displays;
    }

    // A name that Xlib refuses at once, without trying a connection.
    constexpr const char* setAsideDisplayName = "silent-display-set-aside:none";

    bool requireDisplayFlag()
    {
        const auto* value = std::getenv ("NIMBREL_REQUIRE_DISPLAY");
        return value != nullptr && juce::String (value) == "1";
    }
} // namespace

juce::String missingDisplayReason()
{
    const auto* value = std::getenv ("DISPLAY");
    if (value == nullptr || *value == '\0')
        return "no X display (DISPLAY is not set)";

    const std::string name (value);
    auto& silent = silentDisplays();
    {
        const std::scoped_lock lock (silent.mutex);
        if (name == setAsideDisplayName)
            return silent.setAsideReason;
        if (const auto known = silent.reasons.find (name); known != silent.reasons.end())
            return known->second;
    }

    bool isSilent = false;
    auto reason = probeDisplay (name, isSilent);
    if (isSilent)
    {
        const std::scoped_lock lock (silent.mutex);
        silent.reasons[name] = reason;
    }
    return reason;
}

bool hasTestDisplay()
{
    return missingDisplayReason().isEmpty();
}

void requireTestDisplay()
{
    const auto reason = missingDisplayReason();
    if (reason.isEmpty())
        return;
    if (requireDisplayFlag())
        FAIL() << reason << " but NIMBREL_REQUIRE_DISPLAY=1: window tests run on a virtual display (scripts/test.sh)";
    GTEST_SKIP() << reason << ": window tests run on a virtual display (scripts/test.sh)";
}

void expectDisplayToItself()
{
    const auto* shared = std::getenv ("NIMBREL_DISPLAY_SHARED");
    if (shared == nullptr || juce::String (shared) != "1")
        return;
    // Once a test: its windows and moves all fail for the same reason.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    static const ::testing::TestInfo* reported = nullptr;
    if (test != nullptr && std::exchange (reported, test) == test)
        return;
    ADD_FAILURE() << (test != nullptr ? juce::String (test->test_suite_name()) : juce::String ("this suite"))
                  << " opens a real window or gives real input, but ctest runs it beside the window suites: its"
                     " name must say it is one (FooWindowTest, or Editor... in the editor's tests) for it to take the display to itself";
}

void setAsideSilentDisplay()
{
    const auto* value = std::getenv ("DISPLAY");
    if (value == nullptr || *value == '\0')
        return;

    (void) missingDisplayReason();
    auto& silent = silentDisplays();
    const std::scoped_lock lock (silent.mutex);
    if (const auto known = silent.reasons.find (value); known != silent.reasons.end())
    {
        silent.setAsideReason = known->second;
        ::setenv ("DISPLAY", setAsideDisplayName, 1);
    }
}

} // namespace nimbrel::test

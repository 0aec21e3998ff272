// Processors made and destroyed in quick succession while their update checks cannot finish: a host
// that refuses, one that never completes the connection, one that accepts and stays silent, one that
// answers late. A destruction never waits longer than the request's own timeouts allow, and no check
// outlives its processor (the sanitizer builds watch for the latter).

#include "support/LoopbackHttp.h"
#include "support/MakerSiteTestAccess.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <iostream>

using loopback::Responder;
using Reply = loopback::Responder::Reply;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace
{
// The check's connection timeout, and its read timeout (the client gives up on a connection that
// delivers almost nothing for that long). Slack: the client looks at a stalled read once a second, so
// it leaves up to a second late, and a loaded machine in a sanitizer build adds to that; a wait for the
// server's own 30 s or for no timeout at all still shows.
constexpr double requestTimeoutSeconds = 3.0;
constexpr double slackSeconds = 4.0;
// A destruction that waits only for an answer due after 0.3 s (0.39 s seen on a loaded machine) ends
// well before one that waits out the request's timeout could.
constexpr double lateAnswerSeconds = 0.3;
constexpr double lateAnswerBoundSeconds = 2.0;
static_assert(lateAnswerBoundSeconds < requestTimeoutSeconds);

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/** Makes `count` processors one after the other, then destroys them in the same order; returns how
    long each destruction took. */
std::vector<double> destructionTimes(int count)
{
    std::vector<std::unique_ptr<BrindlemorrowAudioProcessor>> processors;
    for (int i = 0; i < count; ++i)
        processors.push_back(std::make_unique<BrindlemorrowAudioProcessor>());
    std::vector<double> seconds;
    for (auto& p : processors)
    {
        const auto start = Clock::now();
        p.reset();
        seconds.push_back(secondsSince(start));
    }
    return seconds;
}

double longest(const std::vector<double>& seconds)
{
    return *std::max_element(seconds.begin(), seconds.end());
}

/** A listening loopback socket whose queue of connections waiting to be accepted is full, so that the
    handshake of every further connection is never completed. */
class UnansweredConnections
{
public:
    UnansweredConnections()
    {
        ::listen(socket.handle(), 0);
        for (auto& fd : fillers)
        {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(socket.port()));
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    ~UnansweredConnections()
    {
        for (const int fd : fillers)
            ::close(fd);
    }
    UnansweredConnections(const UnansweredConnections&) = delete;
    UnansweredConnections& operator=(const UnansweredConnections&) = delete;

    juce::String base() const { return socket.base(); }

    /** Whether a further connection is left without an answer for `waitMs`. */
    bool holdsConnections(int waitMs) const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(socket.port()));
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        pollfd p{fd, POLLOUT, 0};
        const bool connected = ::poll(&p, 1, waitMs) > 0;
        ::close(fd);
        return !connected;
    }

private:
    loopback::BoundSocket socket;
    int fillers[2] = {-1, -1};
};
} // namespace

TEST(UpdateThread, ManyProcessorsComeAndGoWhileTheHostRefuses)
{
    // The tests' default service address refuses every connection at once.
    const auto start = Clock::now();
    const auto seconds = destructionTimes(100);
    std::cout << "100 processors with a refusing host: " << secondsSince(start) << " s, longest destruction "
              << longest(seconds) << " s\n";
    EXPECT_LT(longest(seconds), requestTimeoutSeconds);
}

TEST(UpdateThread, ConnectionsThatNeverCompleteEndOnTheConnectionTimeout)
{
    const UnansweredConnections host;
    ASSERT_TRUE(host.holdsConnections(300)) << "the loopback port answered; the case cannot be made here";
    const ScopedUpdateService aim(host.base());

    const auto seconds = destructionTimes(8);
    std::cout << "8 processors whose connections never complete: longest destruction " << longest(seconds)
              << " s\n";
    EXPECT_LT(longest(seconds), requestTimeoutSeconds + slackSeconds);
}

TEST(UpdateThread, ASilentHostHoldsEachDestructionNoLongerThanTheReadTimeout)
{
    Responder server([](int, const std::string&) { return Reply::deferred(); });
    const ScopedUpdateService aim(server.base());

    const auto seconds = destructionTimes(16);
    std::cout << "16 processors with a silent host: longest destruction " << longest(seconds) << " s\n";
    EXPECT_LT(longest(seconds), requestTimeoutSeconds + slackSeconds);
    EXPECT_EQ(server.requestCount(), 16);
}

TEST(UpdateThread, ProcessorsDestroyedBeforeALateAnswerWaitOnlyForThatAnswer)
{
    // Every answer (an update) comes 300 ms after its request; each processor is destroyed while its
    // check still waits, so the check writes its flag into a processor whose destruction waits for it.
    Responder server(
        [](int, const std::string&)
        {
            std::this_thread::sleep_for(std::chrono::duration<double>(lateAnswerSeconds));
            return Reply::status(202);
        });
    const ScopedUpdateService aim(server.base());

    const auto seconds = destructionTimes(20);
    std::cout << "20 processors destroyed before a late answer: longest destruction " << longest(seconds)
              << " s\n";
    EXPECT_LT(longest(seconds), lateAnswerBoundSeconds);
    EXPECT_EQ(server.requestCount(), 20);
}

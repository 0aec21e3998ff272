/*
 * Tests the processor's update check against a loopback HTTP server. Each test aims the update
 * service at a local Responder through ScopedUpdateService and builds a processor, whose
 * constructor starts the request. It then either waits for the check to end through the
 * test-access hook or destroys the processor. The Responder records each request's head, whether
 * the client closed the connection first, and how long the connection was held. From these the
 * tests check the request line, the header set, how many redirects are followed, that a 202 body
 * is never drained, and that destruction waits for the request.
 */
#include "support/LoopbackHttp.h"
#include "support/MakerSiteTestAccess.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <future>
#include <iostream>

using Access = BrindlemorrowAudioProcessorTestAccess;
using loopback::Responder;
using Reply = loopback::Responder::Reply;
using std::chrono::milliseconds;

namespace
{
// Only the first line of a recorded head is compared with this, so the version in the query is
// fixed at 1.0.0.
const std::string expectedRequestLine = "GET /brindlemorrow_update.php?v=1.0.0 HTTP/1.1";

/** Makes one processor, lets its update check run to the end and returns the flag it left. */
bool checkOnce()
{
    BrindlemorrowAudioProcessor p;
    Access::finishUpdateCheck(p);
    // Read only after the check has finished, so the flag holds its final value.
    return p.updateAvailable.load();
}

// Turns a clock duration into fractional seconds for the printed timings.
double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct StatusCase
{
    int status;
    bool updateAvailable;
};

class UpdateCheckStatus : public testing::TestWithParam<StatusCase>
{
};
} // namespace

TEST(UpdateCheck, AsksTheMakersHostOverHttps)
{
    // The override is cleared only while the address is built from the maker host. It is then set
    // back to the offline service, so the other tests keep their default.
    MakerSiteTestAccess::setUpdateServiceOverride({});
    const auto address = MakerSite::updateQueryAddress("1.0.0");
    MakerSiteTestAccess::setUpdateServiceOverride(offlineUpdateService());

    EXPECT_EQ(address,
              juce::String("https://") + BRINDLEMORROW_MAKER_HOST + "/brindlemorrow_update.php?v=1.0.0");
    EXPECT_EQ(MakerSite::rootPageAddress(), juce::String("https://") + BRINDLEMORROW_MAKER_HOST + "/");
}

TEST_P(UpdateCheckStatus, OnlyAccepted202MeansANewerVersion)
{
    const int status = GetParam().status;
    // Every request, whatever its index, gets the same bare status.
    Responder server([status](int, const std::string&) { return Reply::status(status); });
    const ScopedUpdateService aim(server.base());

    EXPECT_EQ(checkOnce(), GetParam().updateAvailable);

    // One plain GET of the fixed query, with no headers beyond the client's own.
    ASSERT_EQ(server.requestCount(), 1);
    const auto head = server.record(0).head;
    EXPECT_EQ(head.substr(0, head.find("\r\n")), expectedRequestLine);
    // Keeps the name before the first colon of each header line, lowercased. The request line has
    // no colon, so it is skipped. For example, Host, User-Agent and Accept headers join as
    // "accept,host,user-agent".
    juce::StringArray headerNames;
    for (const auto& line : juce::StringArray::fromLines(juce::String(head)))
        if (line.containsChar(':'))
            headerNames.add(line.upToFirstOccurrenceOf(":", false, false).toLowerCase());
    headerNames.sort(false);
    EXPECT_EQ(headerNames.joinIntoString(","), "accept,host,user-agent");
}

INSTANTIATE_TEST_SUITE_P(Statuses, UpdateCheckStatus,
                         testing::Values(StatusCase{202, true}, StatusCase{200, false},
                                         StatusCase{204, false}, StatusCase{404, false},
                                         StatusCase{500, false}),
                         [](const auto& param) { return "Status" + std::to_string(param.param.status); });

TEST(UpdateCheck, FollowsAtMostFiveRedirects)
{
    struct Case
    {
        int redirects;
        bool updateAvailable;
        int requests;
    };
    // With 5 redirects, requests 0 to 4 get 302 and request 5 gets 202, so there are 6 requests.
    // With 6 redirects, the client stops after the sixth 302 without following it, so there are
    // still 6 requests and no 202.
    for (const auto c : {Case{1, true, 2}, Case{5, true, 6}, Case{6, false, 6}})
    {
        // Each hop sends the client on to the next address; the last one answers 202.
        Responder server(
            [&](int index, const std::string&)
            {
                // Request n is sent to /hop/n+1, so the path of each request shows how many hops
                // came before it.
                return index < c.redirects
                           ? Reply::status(302, "Location: /hop/" + std::to_string(index + 1) + "\r\n")
                           : Reply::status(202);
            });
        const ScopedUpdateService aim(server.base());

        EXPECT_EQ(checkOnce(), c.updateAvailable) << c.redirects << " redirects";
        EXPECT_EQ(server.requestCount(), c.requests) << c.redirects << " redirects";
        if (c.redirects > 1)
        {
            // A prefix match at position 0. The trailing space keeps, say, /hop/5 from matching
            // /hop/50.
            EXPECT_EQ(server.record(c.requests - 1)
                          .head.rfind("GET /hop/" + std::to_string(c.requests - 1) + " ", 0),
                      0u);
        }
    }
}

TEST(UpdateCheck, NeverReadsTheBodyOfA202)
{
    // Far more body than the connection can buffer: only a client that reads it takes all of it.
    Responder server([](int, const std::string&) { return Reply::longBody(202); });
    const ScopedUpdateService aim(server.base());

    EXPECT_TRUE(checkOnce());
    // Waits until connection 0 has closed, so clientClosedFirst is settled before it is read.
    ASSERT_TRUE(server.waitForEnd(0));
    EXPECT_TRUE(server.record(0).clientClosedFirst);
}

TEST(UpdateCheck, NothingListeningMeansNoUpdate)
{
    const loopback::BoundSocket closedPort;
    const ScopedUpdateService aim(closedPort.base());

    EXPECT_FALSE(checkOnce());
}

TEST(UpdateCheck, ASilentServerIsLeftByTheClientsOwnTimeout)
{
    // A deferred reply is never sent unless answer() is called, so only the client's own timeout
    // can end this request.
    Responder server([](int, const std::string&) { return Reply::deferred(); });
    const ScopedUpdateService aim(server.base());

    EXPECT_FALSE(checkOnce());
    ASSERT_EQ(server.requestCount(), 1);
    ASSERT_TRUE(server.waitForEnd(0));
    const auto record = server.record(0);
    EXPECT_TRUE(record.clientClosedFirst) << "the check only ended because the server gave up";
    // Printed so the length of the client's timeout shows in the test output.
    std::cout << "client left the silent server after " << seconds(record.heldFor) << " s\n";
}

TEST(UpdateCheck, DestroyingTheProcessorWaitsForTheRequest)
{
    Responder server([](int, const std::string&) { return Reply::deferred(); });
    const ScopedUpdateService aim(server.base());

    auto p = std::make_unique<BrindlemorrowAudioProcessor>();
    ASSERT_TRUE(server.waitForRequests(1));
    // Destruction runs on another thread so the test can watch it block.
    auto destruction = std::async(std::launch::async, [&] { p.reset(); });

    // While the request is pending the destructor must not return; once answered it completes.
    EXPECT_EQ(destruction.wait_for(milliseconds(300)), std::future_status::timeout);
    server.answer(0, Reply::status(202));
    EXPECT_EQ(destruction.wait_for(milliseconds(20000)), std::future_status::ready);
    destruction.get();
    ASSERT_TRUE(server.waitForEnd(0));
    EXPECT_TRUE(server.record(0).clientClosedFirst);
}

TEST(UpdateCheck, DestroyingTheProcessorDuringSilenceCompletesOnTheClientsTimeout)
{
    Responder server([](int, const std::string&) { return Reply::deferred(); });
    const ScopedUpdateService aim(server.base());

    auto p = std::make_unique<BrindlemorrowAudioProcessor>();
    ASSERT_TRUE(server.waitForRequests(1));
    const auto start = std::chrono::steady_clock::now();
    p.reset();
    // This span covers the destructor's wait for the client's timeout on the silent request.
    const auto destroyedAfter = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(server.waitForEnd(0));
    EXPECT_TRUE(server.record(0).clientClosedFirst)
        << "the destructor only returned because the server gave up";
    std::cout << "destruction during a silent request took " << seconds(destroyedAfter) << " s\n";
}

TEST(UpdateCheck, TwoProcessorsMakeTwoIndependentRequests)
{
    Responder server([](int, const std::string&) { return Reply::deferred(); });
    const ScopedUpdateService aim(server.base());

    // Made one after the other so that request 0 is the first processor's; both are then in flight.
    BrindlemorrowAudioProcessor first;
    ASSERT_TRUE(server.waitForRequests(1));
    BrindlemorrowAudioProcessor second;
    ASSERT_TRUE(server.waitForRequests(2));

    // Request 0 gets 204 and request 1 gets 202, so differing flags show that each processor kept
    // its own result.
    server.answer(0, Reply::status(204));
    server.answer(1, Reply::status(202));
    Access::finishUpdateCheck(first);
    Access::finishUpdateCheck(second);

    EXPECT_FALSE(first.updateAvailable.load());
    EXPECT_TRUE(second.updateAvailable.load());
    EXPECT_EQ(server.requestCount(), 2);
}

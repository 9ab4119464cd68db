// The Linux program's single-instance claim on a private X server: one holder per user and
// server, however the display is spelled and the environment is set, whoever asks at the same
// moment, and free again once the holder is gone, however it ends.
#include "platform/x11/instance_claim.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "private_x_server.h"
#include "temp_folder.h"
#include "test_process.h"

using wiblet::test_support::TempFolder;
using wiblet::x11::claimForThisUser;
using wiblet::x11::ClaimResult;
using wiblet::x11::InstanceClaim;
using wiblet::x11::instanceSelectionName;
using wiblet::x11::test::Connection;
using wiblet::x11::test::PrivateXServer;
using wiblet::x11::test::ProcessOptions;
using wiblet::x11::test::TestProcess;
using namespace std::chrono_literals;

namespace {

// The tests look up the owner under this name themselves, so they see what the server holds and
// not just what a claim reports.
const std::string kSelection = instanceSelectionName(::getuid());

// GoogleTest builds a new fixture for each test, so each has its own server and no claim carries
// over from one test to the next. Claims are made either in this process, over a Connection, or by
// probe processes, where the end of a process matters.
class InstanceClaimTest : public ::testing::Test {
protected:
    // Connections opened in this process find the server's cookie through this variable, so it is
    // set before a test body runs. Probe processes get their environment from startClaim instead.
    void SetUp() override { ::setenv("XAUTHORITY", server_.authorityFile().c_str(), 1); }

    // The display spellings that all reach the one server.
    [[nodiscard]] std::vector<std::string> spellings() const
    {
        // For server number 7 these are ":7", "unix:7" and ":7.0".
        const std::string n = std::to_string(server_.number());
        return {":" + n, "unix:" + n, ":" + n + ".0"};
    }

    // A probe process that claims the instance with the display and extra environment given.
    [[nodiscard]] std::unique_ptr<TestProcess> startClaim(const std::string& display,
                                                          const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> environment = server_.clientEnvironment(display);
        environment.insert(environment.end(), extra.begin(), extra.end());
        // The probe reports its result as one line. One that holds the claim keeps it until its
        // input is closed or a signal ends it, so the caller must keep the returned object for as
        // long as the claim is needed.
        return std::make_unique<TestProcess>(ProcessOptions{WIBLET_X11_PROBE, {"claim"}, environment, {}});
    }

    // Waits (with a guard against a hang) until nobody owns the selection.
    [[nodiscard]] bool becomesFree() const { return Connection(server_.display()).waitForOwnership(kSelection, false); }

    PrivateXServer server_;
};

}  // namespace

TEST_F(InstanceClaimTest, TheFirstClaimHoldsUntilItIsGivenUp)
{
    const Connection first(server_.display());
    const Connection second(server_.display());
    // A third connection asks the server who owns the selection, independently of the two that
    // make claims.
    const Connection watcher(server_.display());
    // Held by pointer so that the claim can be destroyed in mid-test while its connection stays
    // open.
    auto holder = std::make_unique<InstanceClaim>();
    ASSERT_EQ(claimForThisUser(*holder, first.get()), ClaimResult::Claimed);
    ASSERT_TRUE(holder->isHeld());
    EXPECT_EQ(watcher.selectionOwner(kSelection), holder->window());
    // Asking again keeps the claim.
    EXPECT_EQ(claimForThisUser(*holder, first.get()), ClaimResult::Claimed);
    EXPECT_EQ(watcher.selectionOwner(kSelection), holder->window());

    // Another claim, over another connection or the same one, finds it taken.
    for (const Connection* connection : {&second, &first}) {
        // X itself lets any client take over a selection that has an owner, even on the same
        // connection. The refusal therefore has to come from the claim code.
        InstanceClaim other;
        EXPECT_EQ(claimForThisUser(other, connection->get()), ClaimResult::HeldByOther);
        EXPECT_FALSE(other.isHeld());
    }
    // The refused claims have been destroyed by now, and that must not have released the holder's
    // selection.
    EXPECT_EQ(watcher.selectionOwner(kSelection), holder->window());

    holder.reset();
    // Asked at once and without waiting: the release must have taken effect on the server by the
    // time the destructor returns, although the holder's connection is still open.
    EXPECT_EQ(watcher.selectionOwner(kSelection), static_cast<xcb_window_t>(XCB_NONE));
    InstanceClaim next;
    EXPECT_EQ(claimForThisUser(next, second.get()), ClaimResult::Claimed);
}

TEST_F(InstanceClaimTest, ClaimsOfOtherUsersAreApart)
{
    const Connection connection(server_.display());
    InstanceClaim mine;
    InstanceClaim someoneElses;
    ASSERT_EQ(claimForThisUser(mine, connection.get()), ClaimResult::Claimed);
    // The next user number need not belong to anyone, as it only goes into the selection name.
    EXPECT_EQ(someoneElses.claim(connection.get(), instanceSelectionName(::getuid() + 1)), ClaimResult::Claimed);
}

TEST_F(InstanceClaimTest, WithoutAWorkingConnectionItCannotTell)
{
    // A failed connection is a case apart from a null one, since xcb_connect returns an object
    // even when it can't connect.
    const Connection nowhere(":" + std::to_string(server_.number() + 1000));
    ASSERT_FALSE(nowhere.isOpen());
    const Connection open(server_.display());
    // Opened while the server still runs, so that the failure shows only when the claim is made.
    const Connection beforeTheServerEnds(server_.display());
    ASSERT_TRUE(beforeTheServerEnds.isOpen());

    struct Case {
        const char* name;
        xcb_connection_t* connection;
        std::string selection;
    };
    // X sends the length of an atom's name in 16 bits, at most 65535. A length of 70000 would be
    // cut to 4464 and name some other selection, so it has to be refused beforehand.
    const Case cases[] = {
        {"no connection", nullptr, kSelection},
        {"a display that is not there", nowhere.get(), kSelection},
        {"no selection name", open.get(), ""},
        {"a selection name longer than X takes", open.get(), std::string(70000, 'W')},
    };
    for (const Case& c : cases) {
        InstanceClaim claim;
        EXPECT_EQ(claim.claim(c.connection, c.selection), ClaimResult::CannotTell) << c.name;
        EXPECT_FALSE(claim.isHeld()) << c.name;
    }

    // The server goes away under an open connection.
    server_.stop();
    InstanceClaim claim;
    // A lost server must not be reported as a claim held by another, which would mean that an
    // instance is running.
    EXPECT_EQ(claimForThisUser(claim, beforeTheServerEnds.get()), ClaimResult::CannotTell);
    EXPECT_FALSE(claim.isHeld());
}

TEST_F(InstanceClaimTest, OfAHundredSimultaneousClaimsExactlyOneWins)
{
    constexpr int kClaimants = 100;
    // Each thread writes only its own element, so no lock is needed, and the results are read
    // after all threads are joined.
    std::array<std::optional<ClaimResult>, kClaimants> results;
    // The first latch lets the claims start together, once every thread has its connection. The
    // second keeps each claim alive until all have asked; without it the winner could let go early
    // and a late thread would win too.
    std::latch connected(kClaimants);
    std::latch claimed(kClaimants);
    std::vector<std::thread> threads;
    threads.reserve(kClaimants);
    for (int i = 0; i < kClaimants; ++i) {
        threads.emplace_back([&, i] {
            const Connection connection(server_.display());
            // Declared after the connection and so destroyed before it, while the connection can
            // still carry the release.
            InstanceClaim claim;
            connected.arrive_and_wait();
            results[static_cast<std::size_t>(i)] = claimForThisUser(claim, connection.get());
            // Every claim is held until all have asked.
            claimed.arrive_and_wait();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int winners = 0;
    int losers = 0;
    for (const std::optional<ClaimResult>& result : results) {
        winners += result == ClaimResult::Claimed ? 1 : 0;
        losers += result == ClaimResult::HeldByOther ? 1 : 0;
    }
    EXPECT_EQ(winners, 1);
    // One winner and 99 losers make up all 100, so a single CannotTell fails the test.
    EXPECT_EQ(losers, kClaimants - 1);
}

// Tries all nine pairs of the three spellings, each spelling also against itself.
TEST_F(InstanceClaimTest, EverySpellingOfTheDisplayMeetsTheSameClaim)
{
    for (const std::string& holderDisplay : spellings()) {
        const auto holder = startClaim(holderDisplay);
        ASSERT_EQ(holder->readLine(), "claimed") << holderDisplay << ": " << holder->readErrors();
        for (const std::string& display : spellings()) {
            const auto other = startClaim(display);
            EXPECT_EQ(other->readLine(), "held") << holderDisplay << " then " << display << ": " << other->readErrors();
        }
        holder->closeInput();
        ASSERT_TRUE(holder->wait());
        // The process may be gone before the server has dealt with its closed connection. Without
        // this wait the next holder could still find the old claim.
        ASSERT_TRUE(becomesFree()) << holderDisplay;
    }
}

TEST_F(InstanceClaimTest, TheEnvironmentDoesNotMatter)
{
    const TempFolder first;
    const TempFolder second;
    const std::string display = server_.display();
    const auto holder =
        startClaim(display, {"XDG_RUNTIME_DIR=" + first.path().string(), "HOME=" + first.path().string()});
    ASSERT_EQ(holder->readLine(), "claimed") << holder->readErrors();

    // The last set shares the holder's runtime folder but not its home, the first the reverse of
    // neither: its runtime folder differs. All must meet the same claim.
    const std::vector<std::string> environments[] = {
        {"XDG_RUNTIME_DIR=" + second.path().string()},
        {},  // none at all
        {"XDG_RUNTIME_DIR=relative", "TMPDIR=" + second.path().string()},
        {"XDG_RUNTIME_DIR=" + first.path().string(), "HOME=" + second.path().string(), "USER=someone", "LOGNAME=x"},
    };
    for (const std::vector<std::string>& environment : environments) {
        const auto other = startClaim(display, environment);
        EXPECT_EQ(other->readLine(), "held") << testing::PrintToString(environment) << ": " << other->readErrors();
    }
}

TEST_F(InstanceClaimTest, TheClaimIsFreeAgainHoweverTheHolderEnds)
{
    struct Case {
        const char* name;
        int signal;  // 0: the holder ends of itself
    };
    const Case cases[] = {{"exit", 0}, {"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
    for (const Case& c : cases) {
        const auto holder = startClaim(server_.display());
        ASSERT_EQ(holder->readLine(), "claimed") << c.name << ": " << holder->readErrors();
        if (c.signal == 0) {
            holder->closeInput();
        } else {
            // SIGKILL can't be caught, so no destructor runs in the holder. The claim is freed
            // because the server drops a selection when its owner's connection closes.
            holder->signal(c.signal);
        }
        const std::optional<int> status = holder->wait();
        ASSERT_TRUE(status) << c.name;
        // Also checks that the holder ended in the way the case names: a signal must really have
        // killed it, and closing its input must not look like a signal.
        EXPECT_EQ(c.signal != 0, WIFSIGNALED(*status)) << c.name;

        EXPECT_TRUE(becomesFree()) << c.name;
        const auto next = startClaim(server_.display());
        EXPECT_EQ(next->readLine(), "claimed") << c.name << ": " << next->readErrors();
        // Ends the second probe too and waits for its claim to go, so that the next case starts
        // with a free selection.
        next->closeInput();
        ASSERT_TRUE(next->wait()) << c.name;
        ASSERT_TRUE(becomesFree()) << c.name;
    }
}

/*
 * Checks the path from a downloaded version document to a hyperlink that is shown, hidden or left
 * alone. VersionCheck::evaluate turns a document into an Outcome, and applyTo carries that Outcome
 * to the link; the first tests call these directly. The others call start, which fetches the
 * document from a loopback server in the background and delivers the Outcome by callback on the
 * message thread. Such a delivery needs a running message loop, so the tests pump messages to
 * receive it, or hold back from pumping to keep it pending. The last groups cover size limits,
 * stalled servers, and owners or a framework that go away during a check.
 */
#include "editor/VersionCheck.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/LoopbackVersionCheck.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Action = VersionCheck::Outcome::Action;
using Clock = std::chrono::steady_clock;
using zavtest::LoopbackHttpServer;

// Returns whether done became true within the limit, so callers can tell a finished wait from one
// that ran out of time.
bool pumpMessagesUntil (const std::function<bool()>& done, int maxMs)
{
    return zavtest::runMessageLoopUntil (done, maxMs);
}

void pumpMessagesFor (int ms)
{
    zavtest::runMessageLoopFor (ms);
}

// Stands in for the panel's hyperlink button: hidden, with its constructor's
// text, and records the calls it receives.
struct FakeLink
{
    bool visible = false;
    juce::String text { "New version available" };
    std::vector<std::string> calls;

    void setVisible (bool v)
    {
        visible = v;
        calls.push_back (v ? "show" : "hide");
    }

    void setButtonText (const juce::String& t)
    {
        text = t;
        calls.push_back ("text");
    }
};

// The line breaks lie outside the product element, so the version text is exactly what was passed
// in. Inside it they would become part of the version.
juce::String productDocument (const juce::String& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<versions>\n  <ZAV-610>" + version + "</ZAV-610>\n</versions>\n";
}

//==============================================================================
// Runs checks with the framework's message loop and a loopback server.
class VersionCheckOverHttp : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zavtest::bypassProxyForLoopback(); }

    static VersionCheck::Options optionsFor (const juce::URL& url, int connectionTimeoutMs = 3000)
    {
        return zavtest::versionCheckOptions (url, connectionTimeoutMs);
    }

    // Runs one check to its end and returns what it delivered, if anything.
    std::optional<VersionCheck::Outcome> check (const juce::URL& url, int connectionTimeoutMs = 3000)
    {
        VersionCheck checker (optionsFor (url, connectionTimeoutMs));
        std::optional<VersionCheck::Outcome> result;
        int deliveries = 0;

        checker.start ([&] (const VersionCheck::Outcome& o)
                       {
                           EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                           result = o;
                           ++deliveries;
                       });

        // The generous limit only stops a broken check from hanging the test run; normally the
        // loop ends as soon as the result arrives.
        pumpMessagesUntil ([&] { return result.has_value(); }, 60000);
        pumpMessagesFor (20); // a second delivery would show up here
        EXPECT_EQ (deliveries, result.has_value() ? 1 : 0);
        // By the time the callback has run and the loop has gone round again, the checker must
        // count as idle, since a later start depends on that.
        EXPECT_FALSE (checker.isRunning());
        return result;
    }

    // Serves one body from a server of its own and also confirms the request line, so each caller
    // checks the path and HTTP version along the way. With announceLength false the reply does not
    // state its length.
    std::optional<VersionCheck::Outcome> checkReply (const std::string& body, bool announceLength = true)
    {
        LoopbackHttpServer server (LoopbackHttpServer::serving (LoopbackHttpServer::Behaviour::reply, body, announceLength));
        EXPECT_TRUE (server.isListening());
        auto result = check (server.url());
        EXPECT_EQ (server.firstRequestLine(), "GET /versions.xml HTTP/1.1");
        return result;
    }

    // Sets up the framework before the test body and shuts it down afterwards. Checkers are locals
    // of the test bodies, so in this fixture they are destroyed while the framework is still up.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

// Initialised before documentCases, which copies them. Objects in one source file are initialised
// in order of definition, so moving these below the table would copy them before they hold their
// values.
const VersionCheck::Outcome unchanged { Action::leaveUnchanged, {} };
const VersionCheck::Outcome hidden { Action::hide, {} };

VersionCheck::Outcome shown (const juce::String& text) { return { Action::show, text }; }

//==============================================================================
struct DocumentCase
{
    const char* name;
    const char* document;
    VersionCheck::Outcome expected;
};

// Lets the test framework print a failing case by name instead of as raw bytes.
std::ostream& operator<< (std::ostream& os, const DocumentCase& c) { return os << c.name; }

// The running version is 1.0.2, and the comparison is for equality, not order: 1.0.1 is offered
// just like 1.0.3. The first product element directly below the root decides. Its text is used
// untrimmed, so blanks around 1.0.2 make it differ, and an empty element gives two spaces in
// "version  available". CDATA, references and inner elements are joined before comparing: "1.0",
// "." and "2" make 1.0.2, which hides the link. A document that declares an entity is refused in
// either letter case, while a bare DOCTYPE is accepted.
const DocumentCase documentCases[] = {
    { "OwnVersion", "<versions><ZAV-610>1.0.2</ZAV-610></versions>", hidden },
    { "NewerVersion", "<versions><ZAV-610>1.0.3</ZAV-610></versions>", shown ("version 1.0.3 available") },
    { "OlderVersion", "<versions><ZAV-610>1.0.1</ZAV-610></versions>", shown ("version 1.0.1 available") },
    { "LowerCaseElement", "<versions><zav-610>1.0.3</zav-610></versions>", shown ("version 1.0.3 available") },
    { "MixedCaseElement", "<versions><Zav-610>1.0.2</Zav-610></versions>", hidden },
    { "ElementNestedDeeper", "<versions><plugins><ZAV-610>1.0.3</ZAV-610></plugins></versions>", unchanged },
    { "FirstOfTwoDecidesShow", "<versions><ZAV-610>1.0.4</ZAV-610><ZAV-610>1.0.2</ZAV-610></versions>", shown ("version 1.0.4 available") },
    { "FirstOfTwoDecidesHide", "<versions><ZAV-610>1.0.2</ZAV-610><ZAV-610>1.0.4</ZAV-610></versions>", hidden },
    { "WhiteSpaceAroundVersion", "<versions><ZAV-610>\n  1.0.2\n</ZAV-610></versions>", shown ("version \n  1.0.2\n available") },
    { "OtherProductsAndAttributesIgnored",
      "<?xml version=\"1.0\"?><list release=\"1.0.3\"><ZAV-611>1.0.3</ZAV-611><ZAV-6100>1.0.3</ZAV-6100>"
      "<ZAV-610 channel=\"beta\">1.0.2</ZAV-610></list>",
      hidden },
    { "NoProductElement", "<versions><other>1.0.3</other></versions>", unchanged },
    { "RootItselfIsTheProduct", "<ZAV-610>1.0.3</ZAV-610>", unchanged },
    { "TextOfInnerElementsConcatenated", "<versions><ZAV-610>1.0<b>.</b>3</ZAV-610></versions>", shown ("version 1.0.3 available") },
    { "CDataAndEntities", "<versions><ZAV-610><![CDATA[1.0]]>&#46;2</ZAV-610></versions>", hidden },
    { "EmptyProductElement", "<versions><ZAV-610/></versions>", shown ("version  available") },
    { "VersionDiffersInCaseOfLetter", "<versions><ZAV-610>1.0.2-RC1</ZAV-610></versions>", shown ("version 1.0.2-RC1 available") },
    { "DoctypeWithoutEntities", "<!DOCTYPE versions><versions><ZAV-610>1.0.3</ZAV-610></versions>", shown ("version 1.0.3 available") },
    // The parser would expand this entity into itself until the stack overflows.
    { "EntityReferringToItself", "<!DOCTYPE r [<!ENTITY a \"&xa;\">]><r><ZAV-610>&a;</ZAV-610></r>", unchanged },
    { "EntityDeclaredInLowerCase", "<!DOCTYPE v [<!entity n \"1.0.3\">]><v><ZAV-610>&n;</ZAV-610></v>", unchanged },
    { "EmptyText", "", unchanged },
    { "NotXml", "version=1.0.3", unchanged },
    { "HtmlErrorPage", "<html><body><h1>404 Not Found</h1></body></html>", unchanged },
};

class EvaluateDocument : public ::testing::TestWithParam<DocumentCase> {};

// Runs the whole table without a server, so a failure here points to the parsing or comparison and
// not to the transfer.
TEST_P (EvaluateDocument, GivesTheLinksOutcome)
{
    const auto& c = GetParam();
    // The documents are UTF-8 bytes, so they are converted explicitly. The actions are compared as
    // integers, which the test framework can print.
    const auto outcome = VersionCheck::evaluate (juce::String::fromUTF8 (c.document));
    EXPECT_EQ ((int) outcome.action, (int) c.expected.action);
    EXPECT_EQ (outcome.linkText, c.expected.linkText);
}

INSTANTIATE_TEST_SUITE_P (Documents, EvaluateDocument, ::testing::ValuesIn (documentCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (VersionCheckText, ComparesAsciiLettersWithoutCaseAndAllOtherBytesExactly)
{
    // Strings of different length are never equal: a trailing blank or a missing ".2" is enough to
    // differ. This matches the table, where blanks around the own version still show the link.
    EXPECT_TRUE (VersionCheck::equalsIgnoringAsciiCase ("ZAV-610", "zav-610"));
    EXPECT_TRUE (VersionCheck::equalsIgnoringAsciiCase ("1.0.2-rc", "1.0.2-RC"));
    EXPECT_TRUE (VersionCheck::equalsIgnoringAsciiCase ("", ""));
    EXPECT_FALSE (VersionCheck::equalsIgnoringAsciiCase ("1.0.2", "1.0.2 "));
    EXPECT_FALSE (VersionCheck::equalsIgnoringAsciiCase ("1.0.2", "1.0"));
    EXPECT_FALSE (VersionCheck::equalsIgnoringAsciiCase ("ZAV-610", "ZAV_610"));
    // Beyond ASCII nothing is folded, whatever the locale would say.
    EXPECT_FALSE (VersionCheck::equalsIgnoringAsciiCase (juce::String::fromUTF8 ("\xc3\x89"), juce::String::fromUTF8 ("\xc3\xa9")));
    EXPECT_TRUE (VersionCheck::equalsIgnoringAsciiCase (juce::String::fromUTF8 ("\xc3\xa9"), juce::String::fromUTF8 ("\xc3\xa9")));
    EXPECT_FALSE (VersionCheck::equalsIgnoringAsciiCase (juce::String::fromUTF8 ("ZAV-61\xe2\x82\x80"), "ZAV-610"));
    // Unicode lower-casing maps this sign to an ordinary k, so a comparison that folded through
    // Unicode tables would wrongly accept it.
    EXPECT_FALSE (VersionCheck::equalsIgnoringAsciiCase (juce::String::fromUTF8 ("\xe2\x84\xaa"), "k")); // Kelvin sign
}

TEST (VersionCheckOutcome, AppliesToTheLinkShowingItBeforeItsText)
{
    FakeLink link;
    // leaveUnchanged must not touch the link at all, not even to set the state it already has, so
    // the list of calls stays empty.
    unchanged.applyTo (link);
    EXPECT_TRUE (link.calls.empty());

    shown ("version 1.0.3 available").applyTo (link);
    EXPECT_EQ (link.calls, (std::vector<std::string> { "show", "text" }));
    EXPECT_TRUE (link.visible);
    EXPECT_EQ (link.text, "version 1.0.3 available");

    unchanged.applyTo (link);
    EXPECT_TRUE (link.visible);

    // Hiding leaves the text alone. The old wording stays on the invisible link until a later show
    // replaces it.
    hidden.applyTo (link);
    EXPECT_FALSE (link.visible);
    EXPECT_EQ (link.text, "version 1.0.3 available");
}

TEST (VersionCheckSettings, AddressesAreHttpWithTheirPaths)
{
    EXPECT_TRUE (VersionCheck::versionInfoUrl().startsWith ("http"));
    EXPECT_TRUE (VersionCheck::versionInfoUrl().endsWith ("/versions.xml"));
    EXPECT_TRUE (VersionCheck::accountPageUrl().startsWith ("http"));
    EXPECT_TRUE (VersionCheck::accountPageUrl().endsWith ("/account/"));
    // Default-built options must point to the published address, because the other tests replace
    // the URL and would not notice a wrong default. Passing false leaves out any query parameters.
    EXPECT_EQ (VersionCheck::Options().url.toString (false), VersionCheck::versionInfoUrl());
}

//==============================================================================
class DocumentOverHttp : public VersionCheckOverHttp,
                         public ::testing::WithParamInterface<DocumentCase> {};

TEST_P (DocumentOverHttp, ReachesTheLinkOnTheMessageThread)
{
    const auto& c = GetParam();
    const auto result = checkReply (c.document);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ ((int) result->action, (int) c.expected.action);
    EXPECT_EQ (result->linkText, c.expected.linkText);

    // A new FakeLink starts hidden, so both hide and leaveUnchanged end with it invisible and only
    // show makes it visible.
    FakeLink link;
    result->applyTo (link);
    EXPECT_EQ (link.visible, c.expected.action == Action::show);
}

// Looks cases up by name so that the HTTP tests reuse the expectations of the table and cannot
// drift from them. A name that is not in the table is recorded as a test failure.
DocumentCase documentCase (const std::string& name)
{
    for (const auto& c : documentCases)
        if (name == c.name)
            return c;

    ADD_FAILURE() << "no document case " << name;
    return {};
}

// The cases the version document can take on the maker's server.
INSTANTIATE_TEST_SUITE_P (Documents, DocumentOverHttp,
                          ::testing::Values (documentCase ("OwnVersion"), documentCase ("NewerVersion"),
                                             documentCase ("OlderVersion"), documentCase ("LowerCaseElement"),
                                             documentCase ("ElementNestedDeeper"), documentCase ("FirstOfTwoDecidesShow"),
                                             documentCase ("WhiteSpaceAroundVersion")),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (VersionCheckOverHttp, ReplyWithoutLengthIsReadToItsEnd)
{
    // With no length given, the client has to read until the connection ends. Stopping early would
    // lose the closing tags and give no document.
    EXPECT_EQ (checkReply (productDocument ("1.0.3").toStdString(), false), shown ("version 1.0.3 available"));
}

TEST_F (VersionCheckOverHttp, ReplyThatIsNoDocumentLeavesTheLink)
{
    // The empty body is sent both with and without a length, because a client may take different
    // paths for a stated length of zero and for a stream that ends at once.
    EXPECT_EQ (checkReply (""), unchanged);
    EXPECT_EQ (checkReply ("", false), unchanged);
    EXPECT_EQ (checkReply ("version 1.0.3 is out"), unchanged);
    EXPECT_EQ (checkReply ("\x89PNG\r\n\x1a\n\x00\x00binary"), unchanged);
}

TEST_F (VersionCheckOverHttp, ServerClosingWithoutAReplyLeavesTheLink)
{
    LoopbackHttpServer server (LoopbackHttpServer::serving (LoopbackHttpServer::Behaviour::closeAtOnce));
    EXPECT_EQ (check (server.url()), unchanged);
    // Asks for at least one request, not exactly one, which leaves room for the HTTP layer to try
    // again when a connection closes without a reply.
    EXPECT_GE (server.requestsSeen(), 1);
}

TEST_F (VersionCheckOverHttp, NoServerListeningLeavesTheLink)
{
    // The path is the usual one, so the missing listener is what makes this check fail.
    const juce::URL url ("http://127.0.0.1:" + juce::String (LoopbackHttpServer::unusedPort()) + "/versions.xml");
    EXPECT_EQ (check (url), unchanged);
}

// The cap on the reply counts exactly: a padded document just within it is
// read, one just beyond it is none, whether or not the server names its length.
TEST_F (VersionCheckOverHttp, ReplyBeyondTheCapCountsAsNoDocument)
{
    const auto cap = (size_t) VersionCheck::Options().maxReplyBytes;
    // Fixes the cap at 65536 bytes, so changing it must be a deliberate edit here too.
    ASSERT_EQ (cap, 64u * 1024u);

    // Fills an XML comment to reach the wanted size, so the document stays valid and size alone
    // decides. Head and tail take 38 + 14 = 52 bytes, which leaves 65484 filler characters at the
    // cap. A size below 52 would wrap the unsigned subtraction.
    const auto padded = [] (size_t size)
    {
        const std::string head = "<versions><ZAV-610>1.0.3</ZAV-610><!--";
        const std::string tail = "--></versions>";
        return head + std::string (size - head.size() - tail.size(), 'x') + tail;
    };

    for (const bool announceLength : { true, false })
    {
        SCOPED_TRACE (announceLength ? "with length" : "without length");
        EXPECT_EQ (checkReply (padded (cap), announceLength), shown ("version 1.0.3 available"));
        EXPECT_EQ (checkReply (padded (cap + 1), announceLength), unchanged);
    }
}

// The parser descends once per level: a reply within the cap that nests as
// deeply as it can is parsed on the worker without running out of stack.
TEST_F (VersionCheckOverHttp, DeeplyNestedReplyWithinTheCapIsParsed)
{
    const auto cap = (size_t) VersionCheck::Options().maxReplyBytes;
    const std::string head = "<versions><ZAV-610>1.0.3</ZAV-610>";
    const std::string tail = "</versions>";
    // Each level costs seven bytes, three for the opening tag and four for the closing one. With
    // 34 bytes of head and 11 of tail, (65536 - 45) / 7 gives 9355 levels and a reply of 65530
    // bytes, just within the cap.
    const auto depth = (cap - head.size() - tail.size()) / 7;
    std::string nested;

    for (size_t i = 0; i < depth; ++i)
        nested += "<a>";

    for (size_t i = 0; i < depth; ++i)
        nested += "</a>";

    EXPECT_EQ (checkReply (head + nested + tail), shown ("version 1.0.3 available"));

    // Opening tags only, as deep as the cap allows: no document.
    std::string unclosed;

    // At three bytes a tag this makes 21845 levels in 65535 bytes, more than twice the depth
    // above, so the parser is tested at its deepest while still being given a reply of allowed
    // size.
    for (size_t i = 0; i < cap / 3; ++i)
        unclosed += "<a>";

    EXPECT_EQ (checkReply (unclosed), unchanged);
}

TEST_F (VersionCheckOverHttp, ReplyOfManyMegabytesIsCutShort)
{
    // Upper limit for what the endless server sends. Having sent less than this by the end of the
    // check shows that the client broke off the transfer instead of reading it out.
    const size_t manyMegabytes = 256u * 1024u * 1024u;

    {
        LoopbackHttpServer server (LoopbackHttpServer::serving (LoopbackHttpServer::Behaviour::endless, {}, false, manyMegabytes));
        EXPECT_EQ (check (server.url()), unchanged);
        EXPECT_LT (server.bytesSent(), manyMegabytes);
    }

    {
        // A body that announces its length of many megabytes is refused at once.
        std::string body (20u * 1024u * 1024u, ' ');
        // The replacement is 45 characters of document plus three blanks, exactly the 48 it
        // replaces, so the body keeps its 20 MiB. A valid document followed by white space would
        // otherwise parse, which leaves the size as the reason for refusing it.
        body.replace (0, 48, "<versions><ZAV-610>1.0.3</ZAV-610></versions>   ");
        EXPECT_EQ (checkReply (body), unchanged);
    }
}

TEST_F (VersionCheckOverHttp, SilentServerNeitherBlocksTheMessageThreadNorHangsTheCheck)
{
    LoopbackHttpServer server (LoopbackHttpServer::serving (LoopbackHttpServer::Behaviour::neverAnswer));
    // The one-second time-out has to outlast the steps up to the check that no result has arrived
    // yet, and still end well within the 15 seconds allowed below.
    VersionCheck checker (optionsFor (server.url(), 1000));
    std::optional<VersionCheck::Outcome> result;
    bool otherMessageRan = false;

    checker.start ([&] (const VersionCheck::Outcome& o) { result = o; });
    EXPECT_TRUE (checker.isRunning());

    // While the server holds the request, the message thread goes on serving.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return server.isHoldingConnection(); }, 10000));
    // Posted only once the server holds the request, so its arrival proves that the message thread
    // is free during the download, not merely before it.
    juce::MessageManager::callAsync ([&] { otherMessageRan = true; });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return otherMessageRan; }, 10000));
    EXPECT_FALSE (result.has_value());
    EXPECT_TRUE (server.isHoldingConnection());

    // The stalled reply is given up after the connection time-out.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return result.has_value(); }, 15000));
    EXPECT_EQ (*result, unchanged);
    // The server still holds the connection, so the check ended because the client gave up and not
    // because the server let go.
    EXPECT_TRUE (server.isHoldingConnection());
}

TEST_F (VersionCheckOverHttp, DestroyingTheOwnerDuringADownloadNeitherWaitsNorDelivers)
{
    LoopbackHttpServer server (LoopbackHttpServer::serving (LoopbackHttpServer::Behaviour::neverAnswer));
    // Declared outside the inner scope so that it outlives the checker and can be examined after
    // the checker is gone.
    bool delivered = false;

    {
        // With a time-out of a minute, the download cannot have ended by itself when the checker
        // is destroyed, so the destructor must deal with one still in progress.
        VersionCheck checker (optionsFor (server.url(), 60000));
        checker.start ([&] (const VersionCheck::Outcome&) { delivered = true; });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return server.isHoldingConnection(); }, 10000));
    }

    // The owner went while the server still held the reply back.
    EXPECT_TRUE (server.isHoldingConnection());
    // Gives a delivery that might already be queued the chance to run; without pumping, the test
    // would pass even if one were waiting.
    pumpMessagesFor (200);
    EXPECT_FALSE (delivered);
}

TEST_F (VersionCheckOverHttp, DestroyingTheOwnerAfterTheReplyArrivedDropsIt)
{
    LoopbackHttpServer server (LoopbackHttpServer::serving (LoopbackHttpServer::Behaviour::reply, productDocument ("1.0.3").toStdString()));
    bool delivered = false;

    {
        VersionCheck checker (optionsFor (server.url()));
        checker.start ([&] (const VersionCheck::Outcome&) { delivered = true; });

        // Let the reply arrive without running the message loop.
        const auto end = Clock::now() + std::chrono::seconds (10);
        // Sleeping instead of pumping leaves a finished delivery waiting in the message queue. The
        // extra 200 ms after the request was seen give the worker time to read the reply and post
        // it, so the checker is destroyed with its result pending.
        while (server.requestsSeen() == 0 && Clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    pumpMessagesFor (100);
    EXPECT_FALSE (delivered);
    EXPECT_EQ (server.requestsSeen(), 1);
}

TEST_F (VersionCheckOverHttp, EachStartRunsOneCheckAndARunningOneIsNotRestarted)
{
    LoopbackHttpServer server (LoopbackHttpServer::serving (LoopbackHttpServer::Behaviour::reply, productDocument ("1.0.3").toStdString()));
    VersionCheck checker (optionsFor (server.url()));
    int deliveries = 0;
    const auto count = [&] (const VersionCheck::Outcome&) { ++deliveries; };

    checker.start (count);
    // No messages are pumped between the two calls, so the first check cannot have been delivered
    // yet and this start must be ignored: one request, one delivery.
    checker.start (count);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deliveries == 1; }, 20000));
    pumpMessagesFor (50);
    EXPECT_EQ (deliveries, 1);
    EXPECT_EQ (server.requestsSeen(), 1);

    // Once the first check has been delivered, the same object can be started again, and that
    // brings a second request.
    checker.start (count);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deliveries == 2; }, 20000));
    EXPECT_EQ (server.requestsSeen(), 2);
}

// Whatever fails while the link is being changed leaves it hidden.
TEST_F (VersionCheckOverHttp, ExceptionWhileChangingTheLinkHidesIt)
{
    LoopbackHttpServer server (LoopbackHttpServer::serving (LoopbackHttpServer::Behaviour::reply, productDocument ("1.0.3").toStdString()));
    VersionCheck checker (optionsFor (juce::URL ("http://127.0.0.1:1/unused")));
    // Replaces the options before start. The single request counted at the end shows that the
    // check used this URL and not the one given to the constructor.
    checker.setOptions (optionsFor (server.url()));
    FakeLink link;
    std::vector<VersionCheck::Outcome> outcomes;

    // The exception follows a show that has already changed the link. The checker then calls back
    // a second time with hide, for which this callback does not throw, so the sequence ends there.
    checker.start ([&] (const VersionCheck::Outcome& o)
                   {
                       outcomes.push_back (o);
                       o.applyTo (link);

                       if (o.action == Action::show)
                           throw std::runtime_error ("the link could not take its text");
                   });

    ASSERT_TRUE (pumpMessagesUntil ([&] { return outcomes.size() == 2; }, 60000));
    // A third call would arrive during this time. The size is then asserted, not just expected,
    // because the lines below index both entries.
    pumpMessagesFor (20);
    ASSERT_EQ (outcomes.size(), 2u);
    EXPECT_EQ (outcomes[0], shown ("version 1.0.3 available"));
    EXPECT_EQ (outcomes[1], hidden);
    EXPECT_FALSE (link.visible);
    EXPECT_EQ (link.calls, (std::vector<std::string> { "show", "text", "hide" }));
    EXPECT_EQ (server.requestsSeen(), 1);
}

// The framework shutting down while a download hangs cancels and joins it
// instead of leaving a thread to run on into an unloaded library.
TEST (VersionCheckShutdown, JoinsAHangingDownloadWhenTheFrameworkShutsDown)
{
    zavtest::bypassProxyForLoopback();
    LoopbackHttpServer server (LoopbackHttpServer::serving (LoopbackHttpServer::Behaviour::neverAnswer));
    // Declared outside the framework's scope so that the checker outlives the shutdown. It is
    // created inside, since starting a check and pumping messages need the framework.
    std::unique_ptr<VersionCheck> checker;
    bool delivered = false;

    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        VersionCheck::Options o;
        o.url = server.url();
        o.connectionTimeoutMs = 60000;
        checker = std::make_unique<VersionCheck> (o);
        checker->start ([&] (const VersionCheck::Outcome&) { delivered = true; });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return server.isHoldingConnection(); }, 10000));
    }

    // The server had not let go of the request, so the shutdown itself ended the download, long
    // before the 60-second time-out.
    EXPECT_TRUE (server.isHoldingConnection());
    // Destroying the checker after the framework has gone must also work, and must not deliver
    // anything late.
    checker.reset();
    EXPECT_FALSE (delivered);
}
} // namespace

#include "editor/VersionCheck.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <list>
#include <stdexcept>
#include <utility>

#ifndef ZAV_VERSION_INFO_URL
 #define ZAV_VERSION_INFO_URL "http://www.corvane.example/versions.xml"
#endif

#ifndef ZAV_ACCOUNT_PAGE_URL
 #define ZAV_ACCOUNT_PAGE_URL "http://www.corvane.example/account/"
#endif

//==============================================================================
struct VersionCheck::Request
{
    // Message thread only.
    Callback onResult;
    bool running = true;

    // Cleared by the owner's destructor. Written and read on the message thread;
    // the worker reads it only to skip posting a result nobody wants.
    std::atomic<bool> ownerAlive { true };

    // Makes the worker stop reading and drop its result.
    std::atomic<bool> cancelled { false };

    // Also aborts the connection that the worker is waiting on. Used at
    // shutdown only: aborting a connection can wait in the network library (a
    // name lookup in progress, for one), which the message thread must not do
    // while the host runs.
    void abortConnection()
    {
        const std::lock_guard<std::mutex> guard (streamLock);
        cancelled = true;

        if (stream != nullptr)
            stream->cancel();
    }

    // Registers the worker's stream so that abortConnection can reach it;
    // false when the request was cancelled before the stream existed.
    bool attach (juce::WebInputStream* s)
    {
        const std::lock_guard<std::mutex> guard (streamLock);

        if (cancelled)
            return false;

        stream = s;
        return true;
    }

    void detach()
    {
        const std::lock_guard<std::mutex> guard (streamLock);
        stream = nullptr;
    }

    // Runs on the message thread.
    void deliver (const Outcome& outcome)
    {
        if (! ownerAlive || ! running)
            return;

        running = false;
        const auto callback = onResult;

        if (callback == nullptr)
            return;

        // Whatever goes wrong while the link is changed leaves it hidden.
        try
        {
            callback (outcome);
        }
        catch (...)
        {
            try
            {
                callback ({ Outcome::Action::hide, {} });
            }
            catch (...)
            {
            }
        }
    }

private:
    std::mutex streamLock;
    juce::WebInputStream* stream = nullptr;
};

namespace
{
void runCheck (const std::shared_ptr<VersionCheck::Request>& request, const VersionCheck::Options& options);

// The framework's XML parser descends one call per nesting level; a reply of
// maxReplyBytes can nest some 22000 levels and needs several megabytes of
// stack for it, more than a thread is sure to get by default.
constexpr size_t workerStackBytes = 32 * 1024 * 1024;

// Owns the worker threads of every check in the process. The framework deletes
// it at shutdown, before the message manager goes; it then aborts what is
// still downloading and joins every worker, so that no worker runs on while
// the library is unloaded.
class VersionCheckWorkers : private juce::DeletedAtShutdown
{
public:
    VersionCheckWorkers() = default;

    ~VersionCheckWorkers() override
    {
        std::list<std::unique_ptr<Worker>> toJoin;

        {
            const std::lock_guard<std::mutex> guard (lock);
            toJoin.swap (workers);
        }

        for (auto& w : toJoin)
            w->request->abortConnection();

        toJoin.clear(); // joins each worker

        clearSingletonInstance();
    }

    // Starts a worker running the check; throws if no thread can be started.
    void launch (const std::shared_ptr<VersionCheck::Request>& request, const VersionCheck::Options& options);

    JUCE_DECLARE_SINGLETON (VersionCheckWorkers, false)

private:
    struct Worker : public juce::Thread
    {
        Worker (std::shared_ptr<VersionCheck::Request> r, VersionCheck::Options o)
            : juce::Thread ("Version check", workerStackBytes), request (std::move (r)), options (std::move (o))
        {
        }

        ~Worker() override
        {
            waitForThreadToExit (-1);
        }

        void run() override
        {
            runCheck (request, options);
        }

        const std::shared_ptr<VersionCheck::Request> request;
        const VersionCheck::Options options;
    };

    std::mutex lock;
    std::list<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (VersionCheckWorkers)
};

JUCE_IMPLEMENT_SINGLETON (VersionCheckWorkers)

// Downloads the reply with an HTTP GET. Gives the empty text when no stream
// could be opened, and also when the reply is too long, too slow or cancelled,
// since none of those is a version document.
juce::String download (VersionCheck::Request& request, const VersionCheck::Options& options)
{
    juce::WebInputStream stream (options.url, false);
    stream.withConnectionTimeout (options.connectionTimeoutMs);

    if (! request.attach (&stream))
        return {};

    const juce::ScopeGuard detachStream { [&request] { request.detach(); } };

    if (! stream.connect (nullptr) || stream.isError())
        return {};

    const auto maxBytes = (size_t) juce::jmax (0, options.maxReplyBytes);

    if (stream.getTotalLength() > (juce::int64) maxBytes)
        return {};

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + options.totalTimeLimitMs;
    juce::MemoryOutputStream reply;
    char buffer[4096];

    for (;;)
    {
        const auto numRead = stream.read (buffer, (int) sizeof (buffer));

        if (request.cancelled || juce::Time::getMillisecondCounterHiRes() > deadline)
            return {};

        if (numRead <= 0)
            break;

        if (reply.getDataSize() + (size_t) numRead > maxBytes)
            return {};

        reply.write (buffer, (size_t) numRead);
    }

    return reply.toString();
}

void runCheck (const std::shared_ptr<VersionCheck::Request>& request, const VersionCheck::Options& options)
{
    try
    {
        VersionCheck::Outcome outcome;

        try
        {
            outcome = VersionCheck::evaluate (download (*request, options));
        }
        catch (...)
        {
            outcome = { VersionCheck::Outcome::Action::hide, {} };
        }

        if (request->ownerAlive && ! request->cancelled)
            juce::MessageManager::callAsync ([request, outcome] { request->deliver (outcome); });
    }
    catch (...)
    {
        // Nothing can be delivered: the link keeps its state.
    }
}

void VersionCheckWorkers::launch (const std::shared_ptr<VersionCheck::Request>& request,
                                  const VersionCheck::Options& options)
{
    std::list<std::unique_ptr<Worker>> done; // joined when this goes, outside the lock

    const std::lock_guard<std::mutex> guard (lock);

    for (auto it = workers.begin(); it != workers.end();)
    {
        const auto next = std::next (it);

        if (! (*it)->isThreadRunning())
            done.splice (done.end(), workers, it);

        it = next;
    }

    workers.push_back (std::make_unique<Worker> (request, options));

    if (! workers.back()->startThread (juce::Thread::Priority::low))
    {
        workers.pop_back();
        throw std::runtime_error ("no thread for the version check");
    }
}
} // namespace

//==============================================================================
juce::String VersionCheck::versionInfoUrl()   { return ZAV_VERSION_INFO_URL; }
juce::String VersionCheck::accountPageUrl()   { return ZAV_ACCOUNT_PAGE_URL; }

bool VersionCheck::equalsIgnoringAsciiCase (const juce::String& a, const juce::String& b) noexcept
{
    const auto toLower = [] (unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char) (c + ('a' - 'A')) : c; };

    auto* p = a.toRawUTF8();
    auto* q = b.toRawUTF8();

    for (;; ++p, ++q)
    {
        const auto x = toLower ((unsigned char) *p);
        const auto y = toLower ((unsigned char) *q);

        if (x != y)
            return false;

        if (x == 0)
            return true;
    }
}

VersionCheck::Outcome VersionCheck::evaluate (const juce::String& replyText)
{
    // The framework's parser expands the entities that a document declares by
    // recursing without limit, so that a declaration referring to itself
    // overflows the stack. A version document declares none: one that does is
    // taken for no document. (The parser matches the keyword with the same
    // case folding as containsIgnoreCase.)
    if (replyText.containsIgnoreCase ("<!ENTITY"))
        return {};

    const auto root = juce::XmlDocument (replyText).getDocumentElement();

    if (root == nullptr)
        return {};

    for (auto* child : root->getChildIterator())
    {
        if (! equalsIgnoringAsciiCase (child->getTagName(), productName))
            continue;

        const auto version = child->getAllSubText();

        if (equalsIgnoringAsciiCase (version, productVersion))
            return { Outcome::Action::hide, {} };

        return { Outcome::Action::show, "version " + version + " available" };
    }

    return {};
}

//==============================================================================
VersionCheck::VersionCheck() : VersionCheck (Options {}) {}

VersionCheck::VersionCheck (Options optionsToUse) : options (std::move (optionsToUse)) {}

VersionCheck::~VersionCheck()
{
    if (request != nullptr)
    {
        request->ownerAlive = false;
        request->onResult = nullptr;

        // The worker gives up at its next step, or when its time-outs expire.
        request->cancelled = true;
    }
}

void VersionCheck::start (Callback onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isRunning())
        return;

    if (request != nullptr)
        request->ownerAlive = false;

    auto newRequest = std::make_shared<Request>();
    newRequest->onResult = std::move (onResult);

    try
    {
        VersionCheckWorkers::getInstance()->launch (newRequest, options);
        request = std::move (newRequest);
    }
    catch (...)
    {
        // No thread could be started: there is no check, and the link keeps its state.
    }
}

bool VersionCheck::isRunning() const noexcept
{
    return request != nullptr && request->running;
}

#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Asks the maker's web server once which version of the product is current and
// tells the panel what its new-version link should do about it.
//
// The version document is XML: among the root element's direct children, the
// first whose tag is "ZAV-610" (letters compared without regard to case) holds
// the current version as its text. That text, untrimmed, is compared with the
// plug-in's own version "1.0.2" in the same way: equal hides the link, anything
// else shows it reading "version <text> available". A reply that is no XML
// document, or one without the product element, leaves the link as it is; so
// does a reply beyond the size cap or one that declares XML entities.
//
// The download runs on a background thread so that the host's message thread
// never waits for the network. The result is handed to the callback on the
// message thread, and only while the VersionCheck that started it still
// exists. Destroying a VersionCheck drops the result without waiting: the
// worker stops at its next read or when its time-outs expire. The workers are
// joined when the framework shuts down, so none outlives the library.
//
// The panel holds one as a member and, when its version-check timer fires,
// calls start ([this] (const VersionCheck::Outcome& o) { o.applyTo (*newVersionLink); }).
class VersionCheck
{
public:
    // What the check decides for the new-version link.
    struct Outcome
    {
        enum class Action
        {
            leaveUnchanged, // no usable document: the link keeps its state
            hide,           // the server names this version
            show            // the server names another version
        };

        Action action = Action::leaveUnchanged;
        juce::String linkText; // set for show only

        // Applies the outcome to a hyperlink button (or anything with
        // setVisible (bool) and setButtonText (const String&)): shows it before
        // its text is set, as a failure in between must leave it hidden.
        template <typename Link>
        void applyTo (Link& link) const
        {
            if (action == Action::hide)
            {
                link.setVisible (false);
            }
            else if (action == Action::show)
            {
                link.setVisible (true);
                link.setButtonText (linkText);
            }
        }

        bool operator== (const Outcome& other) const noexcept
        {
            return action == other.action && linkText == other.linkText;
        }

        bool operator!= (const Outcome& other) const noexcept { return ! operator== (other); }
    };

    using Callback = std::function<void (const Outcome&)>;

    // How a check downloads its document.
    struct Options
    {
        juce::URL url { versionInfoUrl() };

        // Time allowed for connecting; a reply that then stalls for as long is
        // given up as well.
        int connectionTimeoutMs = 5000;

        // A reply longer than this counts as no document.
        int maxReplyBytes = 64 * 1024;

        // The whole download is given up after this long.
        int totalTimeLimitMs = 30000;
    };

    static constexpr const char* productName = "ZAV-610";
    static constexpr const char* productVersion = "1.0.2";

    // The build settings: where the version document lives and the account
    // page that the new-version link opens.
    static juce::String versionInfoUrl();
    static juce::String accountPageUrl();

    // Decides the outcome for the text of a reply (empty when there was none).
    // Pure; the text is parsed as one whole XML document.
    static Outcome evaluate (const juce::String& replyText);

    // Compares two texts byte by byte, with the ASCII letters compared without
    // regard to case and every other byte exactly (the C library's strcasecmp
    // in the "C" locale).
    static bool equalsIgnoringAsciiCase (const juce::String& a, const juce::String& b) noexcept;

    VersionCheck();
    explicit VersionCheck (Options options);

    // Drops the result of a download still in progress, without waiting for
    // it; the result is never delivered.
    ~VersionCheck();

    VersionCheck (const VersionCheck&) = delete;
    VersionCheck& operator= (const VersionCheck&) = delete;

    // Starts the download on a background thread; call on the message thread.
    // onResult is called once on the message thread with the outcome, unless
    // this object is destroyed first or the framework shuts down. Failures to
    // connect and read give leaveUnchanged; an unexpected exception gives hide,
    // and so does an exception thrown by onResult: it is then called again
    // with hide.
    // Calling start again while a download runs does nothing.
    void start (Callback onResult);

    // Replaces the options; takes effect at the next start.
    void setOptions (Options newOptions) { options = std::move (newOptions); }
    const Options& getOptions() const noexcept { return options; }

    // True from start until the outcome has been delivered (or dropped).
    bool isRunning() const noexcept;

    struct Request; // shared by this object, its worker thread and the message it posts

private:
    Options options;
    std::shared_ptr<Request> request;
};

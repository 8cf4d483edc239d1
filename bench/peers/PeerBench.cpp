// Cost per sample of open equalisers and of the product's own VST 3, each
// loaded through the framework's plug-in hosting, beside the floor measured
// in the same run. Every plug-in runs mono at 48 kHz in blocks of 512 on the
// same signal, with a comparable number of active filters set through its
// parameter list. Each plug-in is loaded and timed in child processes of its
// own, so one that cannot be loaded, or crashes, is reported and skipped; the
// best of several processes is reported beside the worst.
//
// Usage: zav_peer_bench [--ours path/to/ZAV-610.vst3] [--list]
//   --list prints each loaded plug-in's parameters with their current text.
//   --peer N (used by the parent) loads and times only plug-in N and prints
//   "ns <value>" as its last line.

#include <juce_audio_processors/juce_audio_processors.h>

#include "bench/BenchSupport.h"

#include <dlfcn.h>
#include <functional>
#include <memory>

using namespace zavbench;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int repeats = 41;
constexpr int processRuns = 5;
constexpr int numSamples = 24000; // 0.5 s, many times: the best pass is the least disturbed

// Sets the first parameter whose name contains `name` (any case) to the
// plain value `text`, through the parameter's own text parsing; returns the
// text it then shows, or "missing".
juce::String setParameter (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    for (auto* p : plugin.getParameters())
    {
        if (p->getName (256).containsIgnoreCase (name))
        {
            p->setValueNotifyingHost (p->getValueForText (text));
            return p->getName (64) + " = " + p->getCurrentValueAsText();
        }
    }
    return name + " missing";
}

// Sets the parameter named `name` (any case), or else the first whose name
// contains it, to a normalised value.
juce::String setNormalised (juce::AudioPluginInstance& plugin, const juce::String& name, float value)
{
    juce::AudioProcessorParameter* found = nullptr;
    for (auto* p : plugin.getParameters())
        if (p->getName (256).equalsIgnoreCase (name))
            found = p;

    if (found == nullptr)
        for (auto* p : plugin.getParameters())
            if (found == nullptr && p->getName (256).containsIgnoreCase (name))
                found = p;

    if (found == nullptr)
        return name + " missing";

    found->setValueNotifyingHost (value);
    const auto text = found->getCurrentValueAsText();
    return found->getName (64) + " = " + (text.isNotEmpty() ? text : juce::String (found->getValue(), 2));
}

struct Peer
{
    juce::String label;
    juce::String formatName;                  // "VST3", "VST", "LV2"
    juce::String fileOrIdentifier;            // path, or a part of the LV2 URI
    std::function<juce::StringArray (juce::AudioPluginInstance&)> configure;
};

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats, const Peer& peer,
                                                 juce::String& error)
{
    juce::AudioPluginFormat* format = nullptr;
    for (auto* f : formats.getFormats())
        if (f->getName() == peer.formatName)
            format = f;

    if (format == nullptr)
    {
        error = "no " + peer.formatName + " hosting";
        return {};
    }

    juce::String identifier = peer.fileOrIdentifier;

    // A VST 3 is loaded by its bundle, the folder ending in .vst3 that holds
    // the library.
    if (peer.formatName == "VST3")
        for (auto f = juce::File::createFileWithoutCheckingPath (identifier); f.getFullPathName().length() > 1;
             f = f.getParentDirectory())
            if (f.hasFileExtension (".vst3"))
            {
                identifier = f.getFullPathName();
                break;
            }
    if (peer.formatName == "LV2")
    {
        identifier = {};
        for (const auto& uri : format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), true, false))
            if (uri.containsIgnoreCase (peer.fileOrIdentifier))
                identifier = uri;

        if (identifier.isEmpty())
        {
            error = "no LV2 plug-in named " + peer.fileOrIdentifier + " installed";
            return {};
        }
    }
    else if (! juce::File (identifier).exists())
    {
        error = identifier + " not installed";
        return {};
    }
    else if (peer.formatName == "VST")
    {
        // Some VST 2 libraries crash when they are unloaded, which the
        // framework does after scanning one; pin them in memory first.
        dlopen (identifier.toRawUTF8(), RTLD_NOW | RTLD_NODELETE);
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format->findAllTypesForFile (descriptions, identifier);
    if (descriptions.isEmpty())
    {
        error = "found no plug-in in " + identifier;
        return {};
    }

    auto instance = formats.createPluginInstance (*descriptions[0], rate, block, error);
    return instance;
}

bool makeMono (juce::AudioPluginInstance& plugin)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    if (plugin.getBusCount (true) == 1 && plugin.getBusCount (false) == 1 && plugin.setBusesLayout (mono))
        return true;

    return plugin.getTotalNumInputChannels() == 1 && plugin.getTotalNumOutputChannels() == 1;
}

double timePlugin (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, double& sink)
{
    plugin.setNonRealtime (false);
    plugin.prepareToPlay (rate, block);

    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 1);
    juce::AudioBuffer<float> work (channels, numSamples);
    juce::AudioBuffer<float> slice;
    juce::MidiBuffer midi;

    double best = 1.0e300;
    for (int r = 0; r < repeats; ++r)
    {
        work.clear();
        work.copyFrom (0, 0, input, 0, 0, numSamples);
        best = std::min (best, bestNanoseconds (1, [&]
        {
            for (int s = 0; s < numSamples; s += block)
            {
                slice.setDataToReferTo (work.getArrayOfWritePointers(), channels, s, std::min (block, numSamples - s));
                plugin.processBlock (slice, midi);
                midi.clear();
            }
        }));
        sink += checksum (work);
    }

    plugin.releaseResources();
    return best / numSamples;
}

// Loads, configures and times plug-in `index`; prints its settings (and, with
// list, its parameters), then "ns <value>" or "error <text>".
int runPeer (const Peer& peer, bool list)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::String error;
    auto plugin = load (formats, peer, error);
    if (plugin == nullptr)
    {
        std::printf ("error %s\n", error.toRawUTF8());
        return 0;
    }

    if (! makeMono (*plugin))
    {
        std::printf ("error no mono layout (%d in, %d out)\n",
                     plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        return 0;
    }

    const auto settings = peer.configure (*plugin);

    if (list)
        for (auto* p : plugin->getParameters())
            std::printf ("    %d %s = %s\n", p->getParameterIndex(), p->getName (64).toRawUTF8(),
                         p->getCurrentValueAsText().toRawUTF8());

    juce::AudioBuffer<float> input (1, numSamples);
    fillSignal (input, rate);
    double sink = 0.0;
    const double ns = timePlugin (*plugin, input, sink);
    std::printf ("settings %s\n", settings.joinIntoString ("; ").toRawUTF8());
    std::printf ("ns %.4f %g\n", ns, sink);
    return 0;
}

std::vector<Peer> makePeers (const juce::String& ours)
{
    const auto zavSetup = [] (bool analog)
    {
        return [analog] (juce::AudioPluginInstance& p)
        {
            // The busy program, then the mode under test.
            if (p.getNumPrograms() > 5)
                p.setCurrentProgram (5);
            juce::StringArray set { "program " + juce::String (p.getCurrentProgram()) + " "
                                    + p.getProgramName (p.getCurrentProgram()) };
            set.add (setNormalised (p, "Analog", analog ? 1.0f : 0.0f));
            set.add (setNormalised (p, "On", 1.0f));
            return set;
        };
    };

    return {
        { "ZamEQ2 (LV2): 2 bells, 2 shelves", "LV2", "ZamEQ2", [] (juce::AudioPluginInstance& p)
          {
              return juce::StringArray { setParameter (p, "Boost/Cut 1", "6"), setParameter (p, "Boost/Cut 2", "-4"),
                                         setParameter (p, "Boost/Cut L", "3"), setParameter (p, "Boost/Cut H", "-3") };
          } },
        { "x42 fil4 mono (LV2): 2 shelves, 2 bells", "LV2", "fil4#mono", [] (juce::AudioPluginInstance& p)
          {
              return juce::StringArray { setParameter (p, "Lowshelf Gain", "4"), setParameter (p, "Highshelf Gain", "-3"),
                                         setParameter (p, "Gain 1", "6"), setParameter (p, "Gain 2", "-4"),
                                         setNormalised (p, "Section 3", 0.0f), setNormalised (p, "Section 4", 0.0f),
                                         setNormalised (p, "Highpass", 0.0f), setNormalised (p, "Lowpass", 0.0f) };
          } },
        { "LSP Parametric EQ x16 mono (VST 2): 4 bells", "VST", "/usr/lib/vst/lsp-plugins/para-equalizer-x16-mono.so",
          [] (juce::AudioPluginInstance& p)
          {
              juce::StringArray set;
              for (int f = 0; f < 4; ++f)
              {
                  set.add (setParameter (p, "Filter type " + juce::String (f), "Bell"));
                  set.add (setParameter (p, "Gain " + juce::String (f), f % 2 == 0 ? "4" : "-4"));
              }
              return set;
          } },
        { "ZamTube (LV2): tube saturation, for scale", "LV2", "ZamTube", [] (juce::AudioPluginInstance&)
          {
              return juce::StringArray {};
          } },
        { "ZAV-610 (VST 3), clean, MIX- Drum Bus", "VST3", ours, zavSetup (false) },
        { "ZAV-610 (VST 3), analog, MIX- Drum Bus", "VST3", ours, zavSetup (true) },
    };
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    juce::String ours = ZAV_DEFAULT_VST3_PATH;
    bool list = false;
    int only = -1;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--ours" && i + 1 < argc)
            ours = argv[++i];
        else if (arg == "--peer" && i + 1 < argc)
            only = juce::String (argv[++i]).getIntValue();
        else if (arg == "--list")
            list = true;
    }

    const auto peers = makePeers (ours);

    if (only >= 0)
        return juce::isPositiveAndBelow (only, (int) peers.size()) ? runPeer (peers[(size_t) only], list) : 1;

    double sink = 0.0;
    juce::AudioBuffer<float> input (1, numSamples), work;
    fillSignal (input, rate);

    Floor floor;
    floor.prepare (rate, 1);
    const double floorNs = nanosecondsPerSample (work, input, block, repeats, [&] (auto& b, int s, int n)
    {
        floor.process (b, s, n);
    }, sink);

    std::printf ("Plug-ins through the framework's hosting, mono, 48 kHz, blocks of %d\n", block);
    std::printf ("Floor in the same run: %.2f ns per sample per channel\n\n", floorNs);
    std::printf ("%-46s %9s %8s %9s\n", "plug-in", "ns/s/ch", "x floor", "worst");

    struct Timed { juce::String label; double ns; bool ours; };
    std::vector<Timed> timed;

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    for (size_t i = 0; i < peers.size(); ++i)
    {
        juce::StringArray command { self, "--peer", juce::String ((int) i), "--ours", ours };
        if (list)
            command.add ("--list");

        // Several processes, each loading the plug-in afresh: some plug-ins'
        // cost differs from one process to the next (where their memory
        // lands), so the best process is reported, with the spread.
        juce::String result, settings;
        double best = 0.0, worst = 0.0;
        for (int run = 0; run < processRuns; ++run)
        {
            juce::ChildProcess child;
            juce::String output;
            if (child.start (command, juce::ChildProcess::wantStdOut))
            {
                output = child.readAllProcessOutput();
                child.waitForProcessToFinish (60000);
            }

            juce::StringArray lines;
            lines.addLines (output);
            juce::String runResult;
            for (const auto& line : lines)
            {
                if (line.startsWith ("ns ") || line.startsWith ("error "))
                    runResult = line;
                else if (line.startsWith ("settings "))
                    settings = line.fromFirstOccurrenceOf ("settings ", false, false);
                else if (list && run == 0 && line.startsWith ("    "))
                    std::printf ("%s\n", line.toRawUTF8());
            }

            if (! runResult.startsWith ("ns "))
            {
                result = runResult;
                break;
            }

            const double ns = runResult.fromFirstOccurrenceOf ("ns ", false, false).getDoubleValue();
            best = run == 0 ? ns : std::min (best, ns);
            worst = run == 0 ? ns : std::max (worst, ns);
            result = "ns";
        }

        const char* label = peers[i].label.toRawUTF8();
        if (result == "ns")
        {
            std::printf ("%-46s %9.2f %8.2f %9.2f   [%s]\n", label, best, best / floorNs, worst,
                         settings.toRawUTF8());
            timed.push_back ({ peers[i].label, best, peers[i].formatName == "VST3" });
        }
        else if (result.startsWith ("error "))
        {
            std::printf ("%-46s not loaded: %s\n", label, result.fromFirstOccurrenceOf ("error ", false, false).toRawUTF8());
        }
        else
        {
            std::printf ("%-46s not loaded: its process ended without a result (it crashed while loading)\n", label);
        }
    }

    std::printf ("\nOurs as a multiple of each peer\n");
    for (const auto& a : timed)
        if (a.ours)
            for (const auto& b : timed)
                if (! b.ours)
                    std::printf ("  %-40s / %-42s %6.2f\n", a.label.toRawUTF8(), b.label.upToFirstOccurrenceOf (":", false, false).toRawUTF8(),
                                 a.ns / b.ns);

    std::printf ("\n(checksum %g)\n", sink);
    return 0;
}

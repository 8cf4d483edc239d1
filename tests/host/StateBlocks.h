#pragma once

#include <cstdint>
#include <string>

// State blocks as the plug-in writes them, for the host-level tests, which
// load the built plug-ins and do not link the processor.
namespace zavhost
{
inline const std::string defaultStateText =
    "<QELZAV610SETTINGS Version=\"1.0.2\""
    " HiAttenFreq=\"0.5\" HiAtten=\"0\" HiBoost=\"0\" HiFreq=\"0.5\" HiQ=\"0.5\" LoBoost=\"0\" LoFreq=\"0.5\" LoAtten=\"0\" Pad=\"1\""
    " HiAttenFreqM=\"0.5\" HiAttenM=\"0\" HiBoostM=\"0\" HiFreqM=\"0.5\" HiQM=\"0.5\" LoBoostM=\"0\" LoFreqM=\"0.5\" LoAttenM=\"0\" PadM=\"1\""
    " HiAttenFreqS=\"0.5\" HiAttenS=\"0\" HiBoostS=\"0\" HiFreqS=\"0.5\" HiQS=\"0.5\" LoBoostS=\"0\" LoFreqS=\"0.5\" LoAttenS=\"0\" PadS=\"1\""
    " ActiveChannel=\"0\" Analog=\"1\" On=\"1\"/>";

// A setting in which every parameter differs from its default, written with
// values that single precision holds exactly (the pads read back up to the
// rounding of their decibel conversion).
inline const std::string otherStateText =
    "<QELZAV610SETTINGS Version=\"1.0.2\""
    " HiAttenFreq=\"1\" HiAtten=\"0.25\" HiBoost=\"0.75\" HiFreq=\"1\" HiQ=\"0.125\" LoBoost=\"0.375\" LoFreq=\"0\" LoAtten=\"0.625\" Pad=\"0.5\""
    " HiAttenFreqM=\"0\" HiAttenM=\"0.5\" HiBoostM=\"0.25\" HiFreqM=\"0\" HiQM=\"1\" LoBoostM=\"0.875\" LoFreqM=\"1\" LoAttenM=\"0.125\" PadM=\"0.25\""
    " HiAttenFreqS=\"1\" HiAttenS=\"0.0625\" HiBoostS=\"0.5\" HiFreqS=\"1\" HiQS=\"0.25\" LoBoostS=\"0.125\" LoFreqS=\"0\" LoAttenS=\"0.5\" PadS=\"0.75\""
    " ActiveChannel=\"1\" Analog=\"0\" On=\"0\"/>";

inline const float otherStateValues[30] = { 1, 0.25f, 0.75f, 1, 0.125f, 0.375f, 0, 0.625f, 0.5f,
                                            0, 0.5f, 0.25f, 0, 1, 0.875f, 1, 0.125f, 0.25f,
                                            1, 0.0625f, 0.5f, 1, 0.25f, 0.125f, 0, 0.5f, 0.75f,
                                            1, 0, 0 };

inline const float defaultValues[30] = { 0.5f, 0, 0, 0.5f, 0.5f, 0, 0.5f, 0, 1,
                                         0.5f, 0, 0, 0.5f, 0.5f, 0, 0.5f, 0, 1,
                                         0.5f, 0, 0, 0.5f, 0.5f, 0, 0.5f, 0, 1,
                                         0, 1, 1 };

inline bool isPad (int index) { return index == 8 || index == 17 || index == 26; }

inline void appendLittleEndian32 (std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += (char) ((v >> (8 * i)) & 0xff);
}

inline void appendBigEndian32 (std::string& s, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        s += (char) ((v >> (8 * i)) & 0xff);
}

inline uint32_t bigEndian32At (const std::string& s, size_t offset)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | (uint8_t) s[offset + i];
    return v;
}

// The block: "VC2!", L, the text, a zero byte.
inline std::string stateBlock (const std::string& text)
{
    std::string block = "VC2!";
    appendLittleEndian32 (block, (uint32_t) text.size());
    block += text;
    block += '\0';
    return block;
}

// The VST 2 bank-chunk framing around a chunk: "VstW", 8, 1, 0, then the
// 160-byte bank header and the chunk.
inline std::string vst2BankFraming (const std::string& chunk)
{
    std::string data = "VstW";
    appendBigEndian32 (data, 8);
    appendBigEndian32 (data, 1);
    appendBigEndian32 (data, 0);
    data += "CcnK";
    appendBigEndian32 (data, (uint32_t) chunk.size() + 152);
    data += "FBCh";
    appendBigEndian32 (data, 2);
    data += "CzQ6";
    data += std::string ("\x00\x01\x00\x02", 4);
    data += std::string (132, '\0');
    appendBigEndian32 (data, (uint32_t) chunk.size());
    return data + chunk;
}
}

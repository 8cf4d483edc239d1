#pragma once

// The VST 2 bank file layout that the framework's VST 3 client reads and
// writes when it stores a state in the VST 2 bank-chunk form ("CcnK" ...
// "FBCh", then the chunk), so that sessions pass between the VST 2 and the
// VST 3 build. The client includes this header inside its own namespace,
// after the standard headers, so it includes nothing itself.
//
// All words are stored big-endian; the struct only gives their places.

struct fxBank
{
    int chunkMagic;     // "CcnK"
    int byteSize;       // bytes after this word
    int fxMagic;        // "FBCh": the bank holds one opaque chunk
    int version;        // 2
    int fxID;           // the plug-in's unique identifier
    int fxVersion;      // the plug-in's version number
    int numPrograms;
    char future[128];   // zeros

    union
    {
        struct
        {
            int size;       // the chunk's size in bytes, the header's last word
            char chunk[8];  // the chunk's first bytes: the chunk follows the header
        } data;
    } content;
};

static_assert (sizeof (int) == 4, "the bank header is made of 32-bit words");
static_assert (__builtin_offsetof (fxBank, content.data.size) == 156, "the chunk size is the header's last word");
static_assert (__builtin_offsetof (fxBank, content.data.chunk) == 160, "the bank header is 160 bytes long");

// The on-disk layout of VST 2 program and bank files, which the free VST 2
// headers lack. The framework's VST 3 wrapper includes this file inside a
// namespace of its own to read and write the bank form of the saved state, so
// it includes nothing itself.
//
// All multi-byte fields are stored big-endian. A bank that holds one opaque
// chunk has a 160-byte header up to the chunk's first byte.

#ifndef ZAV_VSTFXSTORE_H
#define ZAV_VSTFXSTORE_H

#define cMagic            "CcnK"
#define fMagic            "FxCk"
#define bankMagic         "FxBk"
#define chunkPresetMagic  "FPCh"
#define chunkBankMagic    "FBCh"

struct fxProgram
{
    int chunkMagic;       // "CcnK"
    int byteSize;         // bytes after this field
    int fxMagic;          // "FxCk" or "FPCh"
    int version;
    int fxID;             // the plug-in's unique identifier
    int fxVersion;
    int numParams;
    char prgName[28];

    union
    {
        float params[1];
        struct
        {
            int size;
            char chunk[1];
        } data;
    } content;
};

struct fxBank
{
    int chunkMagic;       // "CcnK"
    int byteSize;         // bytes after this field
    int fxMagic;          // "FxBk" or "FBCh"
    int version;          // 1, or 2 with currentProgram
    int fxID;             // the plug-in's unique identifier
    int fxVersion;
    int numPrograms;
    int currentProgram;
    char future[124];

    union
    {
        fxProgram programs[1];
        struct
        {
            int size;       // bytes of the chunk
            char chunk[1];
        } data;
    } content;
};

#endif

"""The Mach-O files of the macOS build, as scripts/check-macos-program and
scripts/sign-macos-program read and write them: a universal program's
slices, a slice's load commands, and its ad hoc code signature, made
(sign) and checked (check_signature).

The signature is of the form zig's linker (and Apple's, ld64) writes into
an arm64 program: an embedded-signature SuperBlob holding one
CodeDirectory, ad hoc and linker-signed, with the SHA-256 of each page of
the file up to the signature itself and the bounds of the executable
segment; no requirements, no entitlements, no CMS signature. The layout is
that of xnu's osfmk/kern/cs_blobs.h.
"""
import hashlib
import struct

FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
MH_EXECUTE = 2
CPU_TYPES = {0x0100000C: "arm64", 0x01000007: "x86_64"}
# The page size of each architecture's code signature, as a power of two.
PAGE_SHIFT = {"arm64": 14, "x86_64": 12}

LC_SEGMENT_64 = 0x19
LC_CODE_SIGNATURE = 0x1D
HEADER_SIZE = 32
SEGMENT_SIZE = 72
SECTION_SIZE = 80
LINKEDIT_COMMAND_SIZE = 16

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CS_SUPPORTSEXECSEG = 0x20400
CS_ADHOC = 0x2
CS_LINKER_SIGNED = 0x20000
CS_EXECSEG_MAIN_BINARY = 0x1
CS_HASHTYPE_SHA256 = 2
SHA256_SIZE = 32
# A CodeDirectory of version 0x20400: through execSegFlags.
CODE_DIRECTORY = ">IIIIIIIIIBBBBIIIIQQQQ"
CODE_DIRECTORY_SIZE = struct.calcsize(CODE_DIRECTORY)


class MachOError(Exception):
    pass


def slices(data):
    """Maps each architecture to the (offset, size) of its slice; a thin
    program is one slice."""
    if len(data) < 8:
        raise MachOError("not a Mach-O program")
    (magic,) = struct.unpack_from(">I", data, 0)
    if magic == FAT_MAGIC:
        (count,) = struct.unpack_from(">I", data, 4)
        found = {}
        for i in range(count):
            cputype, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
            found[CPU_TYPES.get(cputype & 0xFFFFFFFF, hex(cputype))] = (offset, size)
        return found
    return {architecture(data): (0, len(data))}


def architecture(thin):
    magic, cputype = struct.unpack_from("<Ii", thin, 0)
    if magic != MH_MAGIC_64:
        raise MachOError("not a 64-bit Mach-O slice")
    return CPU_TYPES.get(cputype & 0xFFFFFFFF, hex(cputype))


def load_commands(thin):
    """Each load command's number and offset."""
    architecture(thin)
    (ncmds,) = struct.unpack_from("<I", thin, 16)
    at = HEADER_SIZE
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", thin, at)
        yield cmd, at
        at += size


def segments(thin):
    """Each 64-bit segment: name, offset of its command, vmsize, fileoff,
    filesize, and the lowest file offset of its sections (None without)."""
    for cmd, at in load_commands(thin):
        if cmd != LC_SEGMENT_64:
            continue
        name = thin[at + 8:at + 24].rstrip(b"\0").decode()
        _, vmsize, fileoff, filesize, _, _, nsects, _ = struct.unpack_from("<QQQQiiII", thin, at + 24)
        offsets = [struct.unpack_from("<I", thin, at + SEGMENT_SIZE + SECTION_SIZE * i + 48)[0]
                   for i in range(nsects)]
        yield name, at, vmsize, fileoff, filesize, min([o for o in offsets if o] or [None])


def code_signature(thin):
    """The (dataoff, datasize) of the slice's code signature, or None."""
    for cmd, at in load_commands(thin):
        if cmd == LC_CODE_SIGNATURE:
            return struct.unpack_from("<II", thin, at + 8)
    return None


def align(value, to):
    return (value + to - 1) // to * to


def page_hashes(data, limit, shift):
    page = 1 << shift
    return [hashlib.sha256(data[start:min(start + page, limit)]).digest()
            for start in range(0, limit, page)]


def sign(thin, identifier):
    """The slice `thin`, which carries no signature, with an ad hoc one
    whose code directory names `identifier`."""
    arch = architecture(thin)
    if arch not in PAGE_SHIFT:
        raise MachOError("no page size known for %s" % arch)
    if code_signature(thin) is not None:
        raise MachOError("%s slice: already signed" % arch)
    filetype, ncmds, sizeofcmds = struct.unpack_from("<III", thin, 12)
    found = {name: (at, vmsize, fileoff, filesize, first)
             for name, at, vmsize, fileoff, filesize, first in segments(thin)}
    if "__LINKEDIT" not in found or "__TEXT" not in found:
        raise MachOError("%s slice: no __TEXT or no __LINKEDIT segment" % arch)
    at, vmsize, fileoff, filesize, _ = found["__LINKEDIT"]
    if fileoff + filesize != len(thin):
        raise MachOError("%s slice: __LINKEDIT does not end the file" % arch)
    # The signature's load command goes after the others, into the room the
    # linker left before the first section (-Wl,-headerpad).
    commands_end = HEADER_SIZE + sizeofcmds
    first_section = min(f for _, _, _, _, f in found.values() if f is not None)
    if commands_end + LINKEDIT_COMMAND_SIZE > first_section or \
            any(thin[commands_end:commands_end + LINKEDIT_COMMAND_SIZE]):
        raise MachOError("%s slice: no room for the code signature's load command"
                         " (link it with -Wl,-headerpad)" % arch)

    shift = PAGE_SHIFT[arch]
    dataoff = align(len(thin), 16)
    name = identifier.encode() + b"\0"
    slots = len(range(0, dataoff, 1 << shift))
    hash_offset = CODE_DIRECTORY_SIZE + len(name)
    cd_length = hash_offset + SHA256_SIZE * slots
    datasize = 12 + 8 + cd_length

    out = bytearray(thin) + bytes(dataoff - len(thin))
    struct.pack_into("<II", out, 16, ncmds + 1, sizeofcmds + LINKEDIT_COMMAND_SIZE)
    struct.pack_into("<IIII", out, commands_end, LC_CODE_SIGNATURE, LINKEDIT_COMMAND_SIZE,
                     dataoff, datasize)
    new_filesize = dataoff + datasize - fileoff
    struct.pack_into("<Q", out, at + 32, max(vmsize, align(new_filesize, 1 << shift)))
    struct.pack_into("<Q", out, at + 48, new_filesize)

    _, _, text_fileoff, text_filesize, _ = found["__TEXT"]
    directory = struct.pack(
        CODE_DIRECTORY, CSMAGIC_CODEDIRECTORY, cd_length, CS_SUPPORTSEXECSEG,
        CS_ADHOC | CS_LINKER_SIGNED, hash_offset, CODE_DIRECTORY_SIZE, 0, slots, dataoff,
        SHA256_SIZE, CS_HASHTYPE_SHA256, 0, shift, 0, 0, 0, 0, 0, text_fileoff, text_filesize,
        CS_EXECSEG_MAIN_BINARY if filetype == MH_EXECUTE else 0)
    directory += name + b"".join(page_hashes(out, dataoff, shift))
    superblob = struct.pack(">IIIII", CSMAGIC_EMBEDDED_SIGNATURE, datasize, 1,
                            CSSLOT_CODEDIRECTORY, 20) + directory
    return bytes(out) + superblob


def check_signature(thin):
    """The number of pages the slice's ad hoc signature covers; raises
    MachOError, saying what is wrong, when it has none or when it does not
    match the slice: every page from the start of the file up to the
    signature, and every blob the code directory has a slot for."""
    signature = code_signature(thin)
    if signature is None:
        raise MachOError("no code signature")
    dataoff, datasize = signature
    blob = thin[dataoff:dataoff + datasize]
    if len(blob) != datasize or datasize < 12:
        raise MachOError("code signature: beyond the end of the file")
    magic, length, count = struct.unpack_from(">III", blob, 0)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE or length > datasize:
        raise MachOError("code signature: not an embedded signature")
    blobs = {}
    for i in range(count):
        kind, offset = struct.unpack_from(">II", blob, 12 + 8 * i)
        (blob_length,) = struct.unpack_from(">I", blob, offset + 4)
        blobs[kind] = blob[offset:offset + blob_length]
    if CSSLOT_CODEDIRECTORY not in blobs:
        raise MachOError("code signature: no code directory")
    directory = blobs[CSSLOT_CODEDIRECTORY]
    (magic, _, version, flags, hash_offset, _, special_slots, code_slots, code_limit,
     hash_size, hash_type, _, shift) = struct.unpack_from(">IIIIIIIIIBBBB", directory, 0)
    if magic != CSMAGIC_CODEDIRECTORY:
        raise MachOError("code signature: no code directory")
    if hash_type != CS_HASHTYPE_SHA256 or hash_size != SHA256_SIZE:
        raise MachOError("code signature: hash type %d, not SHA-256" % hash_type)
    if not flags & CS_ADHOC:
        raise MachOError("code signature: not ad hoc")
    if code_limit != dataoff:
        raise MachOError("code signature: covers %d bytes, not the %d before it"
                         % (code_limit, dataoff))
    hashes = page_hashes(thin, code_limit, shift)
    if code_slots != len(hashes) or hash_offset + hash_size * code_slots > len(directory):
        raise MachOError("code signature: %d page hashes for %d pages" % (code_slots, len(hashes)))
    for slot, got in enumerate(hashes):
        at = hash_offset + slot * hash_size
        if got != directory[at:at + hash_size]:
            raise MachOError("code signature: page %d does not match" % slot)
    # The special slots, below the page hashes: each the hash of the blob of
    # its kind, or zeros where there is none.
    for slot in range(1, special_slots + 1):
        at = hash_offset - slot * hash_size
        want = hashlib.sha256(blobs[slot]).digest() if slot in blobs else bytes(hash_size)
        if at < 0 or directory[at:at + hash_size] != want:
            raise MachOError("code signature: special slot %d does not match" % slot)
    return code_slots

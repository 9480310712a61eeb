#!/usr/bin/env python3
"""Checks the shape of macOS FFGL plugin bundles, reading the Mach-O files directly.

  macos_check.py [--min 11.0] [--forbid TEXT]... BUNDLE...
      Every miss is reported; the exit status is 1 if there was any.
  macos_check.py --self-test --zig ZIG --work DIR
      Builds small fixture bundles, one good and one per fault, and makes sure the check
      passes the good one and names the fault of each other one.

A bundle passes when its Info.plist has the keys a host reads, CFBundleExecutable names the
one file in Contents/MacOS, and that file is a universal Mach-O bundle with exactly an x86_64
and an arm64 slice, each exporting plugMain and SetLogCallback and nothing else (in the
symbol table and in the export trie dyld reads), depending on /usr/lib/libSystem.B.dylib
alone, built for macOS at the minimum version the plist names, the arm64 slice carrying a
valid ad-hoc code signature, and no forbidden text (a build path) anywhere in it.
"""
import argparse
import hashlib
import os
import plistlib
import shutil
import struct
import subprocess
import sys

EXPORTS = {"_plugMain", "_SetLogCallback"}
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"
CPU_NAMES = {0x01000007: "x86_64", 0x0100000C: "arm64"}
ARCHS = {"x86_64", "arm64"}

MH_MAGIC_64 = 0xFEEDFACF
MH_BUNDLE = 8
LC_SYMTAB = 0x2
LC_LOAD_DYLIB = 0xC
LC_CODE_SIGNATURE = 0x1D
LC_LAZY_LOAD_DYLIB = 0x20
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
LC_LOAD_WEAK_DYLIB = 0x80000018
LC_RPATH = 0x8000001C
LC_REEXPORT_DYLIB = 0x8000001F
LC_DYLD_INFO_ONLY = 0x80000022
LC_LOAD_UPWARD_DYLIB = 0x80000023
LC_DYLD_EXPORTS_TRIE = 0x80000033
DYLIB_COMMANDS = {LC_LOAD_DYLIB, LC_LAZY_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB,
                  LC_LOAD_UPWARD_DYLIB}
PLATFORM_MACOS = 1
CS_SUPERBLOB = 0xFADE0CC0
CS_CODEDIRECTORY = 0xFADE0C02
CS_ADHOC = 0x2
CS_HASHES = {1: hashlib.sha1, 2: hashlib.sha256}


def version_text(v):
    text = "%d.%d" % (v >> 16, (v >> 8) & 0xFF)
    return text + (".%d" % (v & 0xFF) if v & 0xFF else "")


def cstring(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode("utf-8", "replace")


def uleb(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def trie_exports(data, start, size):
    """Names in a dyld export trie."""
    names, todo, seen = set(), [(0, "")], set()
    while todo:
        offset, prefix = todo.pop()
        if offset in seen or offset >= size:
            raise ValueError("malformed export trie")
        seen.add(offset)
        at = start + offset
        terminal, at = uleb(data, at)
        if terminal:
            names.add(prefix)
        at += terminal
        children = data[at]
        at += 1
        for _ in range(children):
            edge = cstring(data, at)
            at += len(edge.encode()) + 1
            child, at = uleb(data, at)
            todo.append((child, prefix + edge))
    return names


def check_signature(s, dataoff, datasize):
    """Misses of an ad-hoc signature at dataoff of slice s: blob shapes and page hashes."""
    blob = s[dataoff:dataoff + datasize]
    if len(blob) < 12 or struct.unpack_from(">I", blob, 0)[0] != CS_SUPERBLOB:
        return ["code signature is not a signature blob"]
    count = struct.unpack_from(">I", blob, 8)[0]
    for i in range(count):
        _, off = struct.unpack_from(">II", blob, 12 + 8 * i)
        if struct.unpack_from(">I", blob, off)[0] != CS_CODEDIRECTORY:
            continue
        (flags, hash_off, ident_off, n_special, n_code, code_limit, hash_size, hash_type, _,
         page_log) = struct.unpack_from(">IIIIIIBBBB", blob, off + 12)
        misses = []
        if not flags & CS_ADHOC:
            misses.append("code signature is not ad hoc")
        if code_limit != dataoff:
            misses.append("code signature covers %d bytes, not the %d before it" %
                          (code_limit, dataoff))
        algorithm = CS_HASHES.get(hash_type)
        if not algorithm:
            return misses + ["code signature uses unknown hash type %d" % hash_type]
        page = 1 << page_log
        for n in range(n_code):
            want = blob[off + hash_off + n * hash_size:off + hash_off + (n + 1) * hash_size]
            got = algorithm(s[n * page:min((n + 1) * page, code_limit)]).digest()[:hash_size]
            if want != got:
                return misses + ["code signature does not match page %d of the code" % n]
        return misses
    return ["code signature has no code directory"]


def check_slice(arch, s, min_version):
    misses = []
    magic, cpu, _, filetype, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", s, 0)
    if magic != MH_MAGIC_64:
        return ["not a 64-bit Mach-O file"]
    if CPU_NAMES.get(cpu) != arch:
        misses.append("slice says %s inside an %s entry" % (CPU_NAMES.get(cpu, hex(cpu)), arch))
    if filetype != MH_BUNDLE:
        misses.append("file type %d, not a bundle (MH_BUNDLE)" % filetype)
    at, dylibs, minos, signature, symtab, trie = 32, [], [], None, None, None
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", s, at)
        if cmd in DYLIB_COMMANDS:
            dylibs.append(cstring(s, at + struct.unpack_from("<I", s, at + 8)[0]))
        elif cmd == LC_BUILD_VERSION:
            platform, version = struct.unpack_from("<II", s, at + 8)
            minos.append(version_text(version) if platform == PLATFORM_MACOS
                         else "platform %d" % platform)
        elif cmd == LC_VERSION_MIN_MACOSX:
            minos.append(version_text(struct.unpack_from("<I", s, at + 8)[0]))
        elif cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", s, at + 8)
        elif cmd == LC_SYMTAB:
            symtab = struct.unpack_from("<IIII", s, at + 8)
        elif cmd == LC_DYLD_INFO_ONLY:
            trie = struct.unpack_from("<II", s, at + 40)
        elif cmd == LC_DYLD_EXPORTS_TRIE:
            trie = struct.unpack_from("<II", s, at + 8)
        elif cmd == LC_RPATH:
            misses.append("has a run path: " + cstring(s, at + struct.unpack_from("<I", s, at + 8)[0]))
        at += size
    if dylibs != [LIBSYSTEM]:
        misses.append("depends on %s, not %s alone" % (dylibs, LIBSYSTEM))
    if minos != [min_version]:
        misses.append("minimum macOS %s, not %s" % (minos or "unstated", min_version))
    exported = set()
    if symtab:
        symoff, nsyms, stroff, _ = symtab
        for i in range(nsyms):
            strx, ntype, _, _, _ = struct.unpack_from("<IBBHQ", s, symoff + 16 * i)
            # external, not private, defined in a section
            if ntype & 0x01 and not ntype & 0x10 and ntype & 0x0E == 0x0E:
                exported.add(cstring(s, stroff + strx))
    if exported != EXPORTS:
        misses.append("symbol table exports %s, not %s" % (sorted(exported), sorted(EXPORTS)))
    try:
        in_trie = trie_exports(s, trie[0], trie[1]) if trie and trie[1] else set()
    except (ValueError, IndexError):
        in_trie = {"<malformed>"}
    if in_trie != EXPORTS:
        misses.append("export trie holds %s, not %s" % (sorted(in_trie), sorted(EXPORTS)))
    if signature:
        misses += check_signature(s, *signature)
    elif arch == "arm64":
        misses.append("arm64 slice has no code signature (LC_CODE_SIGNATURE)")
    return misses


def slices(data):
    """(arch, bytes) of each slice of a universal file; raises ValueError for anything else."""
    magic = struct.unpack_from(">I", data, 0)[0]
    if magic not in (0xCAFEBABE, 0xCAFEBABF):
        raise ValueError("not a universal (fat) Mach-O file")
    wide = magic == 0xCAFEBABF
    out = []
    for i in range(struct.unpack_from(">I", data, 4)[0]):
        if wide:
            cpu, _, offset, size, _, _ = struct.unpack_from(">iiQQII", data, 8 + 32 * i)
        else:
            cpu, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        out.append((CPU_NAMES.get(cpu, hex(cpu)), data[offset:offset + size]))
    return out


def check_bundle(bundle, min_version, forbidden):
    misses = []
    contents = os.path.join(bundle, "Contents")
    try:
        with open(os.path.join(contents, "Info.plist"), "rb") as f:
            plist = plistlib.load(f)
    except (OSError, plistlib.InvalidFileException, ValueError) as e:
        return ["Info.plist unreadable: %s" % e]
    executables = sorted(os.listdir(os.path.join(contents, "MacOS"))) \
        if os.path.isdir(os.path.join(contents, "MacOS")) else []
    name = plist.get("CFBundleExecutable")
    if executables != [name]:
        misses.append("CFBundleExecutable is %r but Contents/MacOS holds %s" % (name, executables))
    if plist.get("CFBundlePackageType") != "BNDL":
        misses.append("CFBundlePackageType is %r, not 'BNDL'" % plist.get("CFBundlePackageType"))
    identifier = plist.get("CFBundleIdentifier", "")
    if not isinstance(identifier, str) or identifier.count(".") < 2:
        misses.append("CFBundleIdentifier %r is not a reverse-DNS name" % identifier)
    for key in ("CFBundleVersion", "CFBundleShortVersionString"):
        if not plist.get(key):
            misses.append("%s missing" % key)
    if plist.get("LSMinimumSystemVersion") != min_version:
        misses.append("LSMinimumSystemVersion is %r, not %r" %
                      (plist.get("LSMinimumSystemVersion"), min_version))
    if not isinstance(name, str) or not os.path.isfile(os.path.join(contents, "MacOS", name)):
        return misses
    with open(os.path.join(contents, "MacOS", name), "rb") as f:
        data = f.read()
    for text in forbidden:
        if text.encode() in data:
            misses.append("binary contains the build path %s" % text)
    try:
        parts = slices(data)
    except (ValueError, struct.error) as e:
        return misses + [str(e)]
    archs = sorted(arch for arch, _ in parts)
    if archs != sorted(ARCHS):
        misses.append("architectures %s, not %s" % (archs, sorted(ARCHS)))
    for arch, s in parts:
        try:
            misses += ["%s: %s" % (arch, m) for m in check_slice(arch, s, min_version)]
        except (struct.error, IndexError, ValueError) as e:
            misses.append("%s: unreadable Mach-O (%s)" % (arch, e))
    return misses


# --- self-test --------------------------------------------------------------------------------

FIXTURE = r"""
#define EXPORT __attribute__((visibility("default")))
EXPORT unsigned long plugMain(unsigned code, void* input, void* instance) {
    return code == 0 ? (unsigned long)input : 0;
}
EXPORT void SetLogCallback(void (*log)(const char*)) { if (log) log("fixture"); }
EXPORT int helper(void) { return 7; }
#ifdef BUILD_PATH
__attribute__((used)) static const char where[] = BUILD_PATH;
#endif
"""

OPENGL_STUB = """--- !tapi-tbd
tbd-version: 4
targets: [ x86_64-macos, arm64-macos ]
install-name: '/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL'
exports:
  - targets: [ x86_64-macos, arm64-macos ]
    symbols: [ _CGLGetCurrentContext ]
...
"""

# name, what differs from the good bundle, the text the check must name (None: passes)
CASES = [
    ("good", {}, None),
    ("extra export", {"exports": ["_helper"]}, "exports ['_SetLogCallback', '_helper', '_plugMain']"),
    ("missing arm64 slice", {"archs": ["x86_64"]}, "architectures ['x86_64']"),
    ("unsigned arm64", {"ld": {"arm64": ["-no_adhoc_codesign"]}}, "arm64 slice has no code signature"),
    ("changed after signing", {"tamper": "arm64"}, "does not match page 0"),
    ("macOS 10.15 slice", {"minos": {"x86_64": "10.15"}}, "x86_64: minimum macOS ['10.15']"),
    ("links the OpenGL framework", {"opengl": True}, "OpenGL.framework"),
    ("build path inside", {"path": True}, "contains the build path"),
    ("plist names another file", {"plist": {"CFBundleExecutable": "Other"}}, "CFBundleExecutable is 'Other'"),
    ("plist package type", {"plist": {"CFBundlePackageType": "APPL"}}, "CFBundlePackageType is 'APPL'"),
    ("plist minimum OS missing", {"drop": "LSMinimumSystemVersion"}, "LSMinimumSystemVersion is None"),
]


def run(command, cwd=None):
    """Runs a fixture build step quietly; shows its output only when it fails."""
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    if done.returncode:
        sys.stderr.write(done.stdout)
        raise subprocess.CalledProcessError(done.returncode, command)


def self_test(zig, work):
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    path_text = os.path.join(work, "fixture.c")
    with open(path_text, "w") as f:
        f.write(FIXTURE)
    stub = os.path.join(work, "OpenGL.tbd")
    with open(stub, "w") as f:
        f.write(OPENGL_STUB)
    libsystem = os.path.join(os.path.dirname(zig), "lib", "libc", "darwin", "libSystem.11.tbd")
    objects = {}
    for arch, target in (("arm64", "aarch64"), ("x86_64", "x86_64")):
        for variant, defines in (("plain", []), ("path", ['-DBUILD_PATH="%s"' % path_text])):
            obj = os.path.join(work, "fixture-%s-%s.o" % (arch, variant))
            run([zig, "cc", "-target", target + "-macos.11.0", "-O2", "-g0", "-c",
                 "-ffile-prefix-map=%s/=" % work, "-o", obj, path_text] + defines, cwd=work)
            objects[arch, variant] = obj

    failed = 0
    for name, fault, expected in CASES:
        case = os.path.join(work, name.replace(" ", "-"))
        os.makedirs(os.path.join(case, "Contents", "MacOS"))
        exports = os.path.join(case, "exports.txt")
        with open(exports, "w") as f:
            f.write("\n".join(sorted(EXPORTS) + fault.get("exports", [])) + "\n")
        slices_out = []
        for arch in fault.get("archs", ["arm64", "x86_64"]):
            out = os.path.join(case, "fixture-" + arch)
            minos = fault.get("minos", {}).get(arch, "11.0")
            command = ["ld64.lld-14", "-bundle", "-arch", arch, "-platform_version", "macos",
                       minos, minos, "-dead_strip", "-S", "-exported_symbols_list", exports,
                       objects[arch, "path" if fault.get("path") else "plain"], libsystem,
                       "-o", out] + fault.get("ld", {}).get(arch, [])
            if fault.get("opengl"):
                command += ["-needed_library", stub]
            run(command)
            if fault.get("tamper") == arch:
                with open(out, "r+b") as f:
                    header = f.read(32)
                    f.seek(32 + struct.unpack_from("<I", header, 20)[0] + 8)
                    f.write(b"\x5a") # the zero padding after the load commands
            slices_out.append(out)
        executable = os.path.join(case, "Contents", "MacOS", "Fixture")
        run(["llvm-lipo-14", "-create"] + slices_out + ["-output", executable])
        plist = {"CFBundleExecutable": "Fixture", "CFBundleIdentifier": "com.orvfx.Fixture",
                 "CFBundlePackageType": "BNDL", "CFBundleVersion": "1.0",
                 "CFBundleShortVersionString": "1.0", "LSMinimumSystemVersion": "11.0"}
        plist.update(fault.get("plist", {}))
        plist.pop(fault.get("drop"), None)
        with open(os.path.join(case, "Contents", "Info.plist"), "wb") as f:
            plistlib.dump(plist, f)
        misses = check_bundle(case, "11.0", [path_text])
        if expected is None:
            ok = not misses
        else:
            ok = any(expected in m for m in misses)
        print("%-4s %-28s %s" % ("ok" if ok else "FAIL", name, "; ".join(misses) or "passes"))
        failed += not ok
    print("self-test: %s" % ("all faults caught" if not failed else "%d cases wrong" % failed))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("bundles", nargs="*")
    parser.add_argument("--min", default="11.0", help="minimum macOS version")
    parser.add_argument("--forbid", action="append", default=[], help="text the binary must not hold")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--zig")
    parser.add_argument("--work", default="build-mac/selftest")
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.zig, args.work)
    if not args.bundles:
        parser.error("no bundles given")
    status = 0
    for bundle in args.bundles:
        misses = check_bundle(bundle, args.min, args.forbid)
        for m in misses:
            print("!! %s: %s" % (bundle, m))
        if not misses:
            print("ok   %s" % bundle)
        status |= bool(misses)
    return status


if __name__ == "__main__":
    sys.exit(main())

// What the readers of each format share: the report they add findings to, the digests a
// code signature is checked with, versions and the Info.plist.
#pragma once

#include "inspect/Bytes.h"
#include "inspect/Inspect.h"

#include <map>
#include <string>
#include <vector>

namespace inspect {

class Sink {
public:
    explicit Sink(Report& r, std::string prefix = "") : r_(r), prefix_(std::move(prefix)) {}
    void Info(const std::string& topic, const std::string& text) {
        Add(Severity::Info, topic, text);
    }
    void Warn(const std::string& topic, const std::string& text) {
        Add(Severity::Warn, topic, text);
    }
    void Fail(const std::string& topic, const std::string& text) {
        Add(Severity::Fail, topic, text);
    }
    void Add(Severity s, const std::string& topic, const std::string& text) {
        r_.findings.push_back({s, topic, prefix_ + text});
    }
    Report& report() { return r_; }

private:
    Report& r_;
    std::string prefix_; // "arm64: " for one slice of a universal file
};

// What a Mach-O file inside a bundle is read against.
struct BundleContext {
    bool inBundle = false;
    std::string plistMinimum;  // LSMinimumSystemVersion, "" when the plist names none
    std::string executableDir; // for @loader_path
};

void ReadPe(Bytes file, const Expectations& want, Sink& out);
void ReadElf(Bytes file, const Expectations& want, Sink& out);
void ReadMachO(Bytes file, const Expectations& want, const BundleContext& bundle, Sink& out);
void ReadBundle(const std::string& dir, const Expectations& want, Sink& out);

// The string values of a property list's top-level dictionary (XML form); other value
// kinds are listed by key with an empty value.
struct Plist {
    std::map<std::string, std::string> strings;
    std::string error;   // "" when it parsed
    bool binary = false; // the binary form, not read here
};
Plist ParsePlist(Bytes file);

std::vector<uint8_t> Sha1(const uint8_t* data, size_t size);
std::vector<uint8_t> Sha256(const uint8_t* data, size_t size);

// "2.34" < "2.4" is false: dotted versions compare number by number.
int CompareVersions(const std::string& a, const std::string& b);
std::string Join(const std::vector<std::string>& items, const std::string& sep = ", ");
std::string Lower(std::string s);
bool Listed(const std::vector<std::string>& list, const std::string& item); // case-insensitive
std::string Hex(uint64_t v);

} // namespace inspect

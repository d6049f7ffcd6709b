/*
 * Splits connection strings into clauses, supplies the plain defaults for a result set's fast
 * paths and keeps the process-wide table of providers. A caller finds a provider by ProgID and
 * then opens it with the parsed clauses. One mutex guards both the table and the fallback. Find
 * returns a shared_ptr, so a provider in use stays alive when it is unregistered or replaced
 * meanwhile.
 */
#include "datasource/Provider.h"

#include "datasource/Errors.h"
#include "datasource/TextCompare.h"

namespace verlanto {

const std::vector<FieldDef>& ArchiveAnswerFields() {
    static const std::vector<FieldDef> fields = {
        {"ValueID", FieldType::Integer, 0}, {"TimeStamp", FieldType::DateTime, 0},
        {"RealValue", FieldType::Float, 0}, {"Quality", FieldType::Integer, 0},
        {"Flags", FieldType::Integer, 0},
    };
    return fields;
}

ConnectionClauses::ConnectionClauses(const std::string& connectionString)
    : text_(connectionString) {
    std::size_t start = 0;
    while (start < connectionString.size()) {
        std::size_t end = connectionString.find(';', start);
        if (end == std::string::npos) end = connectionString.size();
        // Only the first '=' splits a clause, so a value may hold more of them: "A=1;;B = x=y"
        // gives (A, 1) and (B, x=y). A clause without '=' or with a blank key is dropped.
        const std::string clause = connectionString.substr(start, end - start);
        const std::size_t equals = clause.find('=');
        if (equals != std::string::npos) {
            std::string key(TrimBlanks(std::string_view(clause).substr(0, equals)));
            if (!key.empty())
                clauses_.emplace_back(
                    std::move(key),
                    std::string(TrimBlanks(std::string_view(clause).substr(equals + 1))));
        }
        start = end + 1;
    }
}

std::optional<std::string> ConnectionClauses::Find(const std::string& key) const {
    const std::string_view wanted = TrimBlanks(key);
    // The walk from the back meets the last of several equal keys first: "A=1;a=2" answers "2" for
    // "A".
    for (auto it = clauses_.rbegin(); it != clauses_.rend(); ++it) {
        if (SameTextIgnoringCase(it->first, wanted)) return it->second;
    }
    return std::nullopt;
}

// Goes through Get, so dates come out as days and texts are parsed; a null leaves out unchanged.
bool ResultSet::GetDouble(std::int64_t row, int column, double& out) const {
    const Value value = Get(row, column);
    if (value.IsNull()) return false;
    out = value.AsFloat();
    return true;
}

const double* ResultSet::DoubleCells(int) const { return nullptr; }

const double* ResultSet::MillisecondCells(int) const { return nullptr; }

// False does not say that the cells differ, only that the answer makes no statement about them.
bool ResultSet::UniformInteger(int, std::int64_t&) const { return false; }

ProviderRegistry& ProviderRegistry::Instance() {
    static ProviderRegistry registry;
    return registry;
}

void ProviderRegistry::Register(const std::string& progId, std::shared_ptr<Provider> provider) {
    std::lock_guard lock(mutex_);
    providers_[LowerAscii(progId)] = std::move(provider);
}

void ProviderRegistry::Unregister(const std::string& progId) {
    std::lock_guard lock(mutex_);
    providers_.erase(LowerAscii(progId));
}

void ProviderRegistry::SetFallback(std::shared_ptr<Provider> provider) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(provider);
}

std::shared_ptr<Provider> ProviderRegistry::Find(const std::string& progId) const {
    std::lock_guard lock(mutex_);
    const auto it = providers_.find(LowerAscii(TrimBlanks(progId)));
    // A registered provider goes before the fallback; the error arises only when both are missing.
    if (it == providers_.end() && fallback_) return fallback_;
    if (it == providers_.end()) {
        throw EOleException(
            "Provider cannot be found. It may not be properly installed. (Provider \"" +
            QuoteForMessage(progId) + "\")");
    }
    return it->second;
}

}  // namespace verlanto

#include "datasource/Provider.h"

#include <algorithm>
#include <cctype>

#include "datasource/Errors.h"

namespace verlanto {

namespace {

std::string TrimBlanks(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

ConnectionClauses::ConnectionClauses(const std::string& connectionString) {
    std::size_t start = 0;
    while (start < connectionString.size()) {
        std::size_t end = connectionString.find(';', start);
        if (end == std::string::npos) end = connectionString.size();
        const std::string clause = connectionString.substr(start, end - start);
        const std::size_t equals = clause.find('=');
        if (equals != std::string::npos) {
            std::string key = TrimBlanks(clause.substr(0, equals));
            if (!key.empty()) clauses_.emplace_back(std::move(key), TrimBlanks(clause.substr(equals + 1)));
        }
        start = end + 1;
    }
}

std::optional<std::string> ConnectionClauses::Find(const std::string& key) const {
    const std::string wanted = Lower(TrimBlanks(key));
    for (auto it = clauses_.rbegin(); it != clauses_.rend(); ++it) {
        if (Lower(it->first) == wanted) return it->second;
    }
    return std::nullopt;
}

bool ResultSet::GetDouble(std::int64_t row, int column, double& out) const {
    const Value value = Get(row, column);
    if (value.IsNull()) return false;
    out = value.AsFloat();
    return true;
}

ProviderRegistry& ProviderRegistry::Instance() {
    static ProviderRegistry registry;
    return registry;
}

void ProviderRegistry::Register(const std::string& progId, std::shared_ptr<Provider> provider) {
    std::lock_guard lock(mutex_);
    providers_[Lower(progId)] = std::move(provider);
}

void ProviderRegistry::Unregister(const std::string& progId) {
    std::lock_guard lock(mutex_);
    providers_.erase(Lower(progId));
}

std::shared_ptr<Provider> ProviderRegistry::Find(const std::string& progId) const {
    std::lock_guard lock(mutex_);
    const auto it = providers_.find(Lower(TrimBlanks(progId)));
    if (it == providers_.end()) {
        throw EOleException("Provider cannot be found. It may not be properly installed. (Provider \"" +
                            QuoteForMessage(progId) + "\")");
    }
    return it->second;
}

}  // namespace verlanto

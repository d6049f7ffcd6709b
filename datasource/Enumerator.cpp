/*
 * Creates data source enumerators from a process-wide table of factories keyed by lower-cased
 * ProgID, with an optional fallback for names not in the table. It also creates empty recordset
 * objects while shielding the caller's floating-point environment.
 */
#include "datasource/Enumerator.h"

#include <cfenv>

#include "datasource/Errors.h"
#include "datasource/Recordset.h"
#include "datasource/TextCompare.h"

namespace verlanto {

namespace {

// Restores the floating-point environment when it goes out of scope.
class SavedFloatingPointEnvironment {
  public:
    SavedFloatingPointEnvironment() { std::fegetenv(&saved_); }
    ~SavedFloatingPointEnvironment() {
        // Drops the flags raised since construction; fesetenv then installs the saved environment
        // without raising exceptions.
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetenv(&saved_);
    }
    SavedFloatingPointEnvironment(const SavedFloatingPointEnvironment&) = delete;
    SavedFloatingPointEnvironment& operator=(const SavedFloatingPointEnvironment&) = delete;

  private:
    std::fenv_t saved_;
};

}  // namespace

EnumeratorClasses& EnumeratorClasses::Instance() {
    static EnumeratorClasses classes;
    return classes;
}

void EnumeratorClasses::Register(const std::string& progId, Factory factory) {
    // Names differing only in case share one entry, and a later registration replaces the earlier.
    factories_[LowerAscii(progId)] = std::move(factory);
}

void EnumeratorClasses::Unregister(const std::string& progId) {
    factories_.erase(LowerAscii(progId));
}

void EnumeratorClasses::SetFallback(FallbackFactory factory) { fallback_ = std::move(factory); }

std::unique_ptr<SourcesRowset> EnumeratorClasses::Create(const std::string& progId) const {
    const auto it = factories_.find(LowerAscii(progId));
    if (it == factories_.end() && !fallback_)
        throw EOleException("Invalid class string (ProgID \"" + progId + "\")");
    // A registered factory wins over the fallback, and a null from either one is reported as an
    // unregistered class.
    auto object = it != factories_.end() ? it->second() : fallback_(progId);
    if (!object) throw EOleException("Class not registered (ProgID \"" + progId + "\")");
    return object;
}

std::unique_ptr<Recordset> CreateRecordsetObject() {
    // Being a local, it restores the environment after the recordset is built, and also when
    // construction throws.
    const SavedFloatingPointEnvironment environment;
    return std::make_unique<Recordset>();
}

}  // namespace verlanto

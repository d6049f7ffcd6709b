// The server list on Windows: an OLE DB enumerator's sources rowset is put into a
// recordset and read through the access layer's recordset and data set, as the main
// window reads it. The rows come from the test's own enumerator and recordset (Wine has
// no SQL Server enumerator, and its ADO opens no recordset on a rowset); creating an
// enumerator by ProgID and handing its rowset to ADO go through Wine's own COM and ADO.
#include <windows.h>
#include <adoid.h>
#include <adoint.h>
#include <gtest/gtest.h>
#include <oledb.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ado/OleDbEnumerator.h"
#include "datasource/DataSet.h"
#include "datasource/Enumerator.h"
#include "datasource/Errors.h"
#include "datasource/Recordset.h"
#include "tests/windows/ado/FakeAdo.h"
#include "tests/windows/support/ComAllocations.h"

namespace verlanto {
namespace {

// The server list as the main window fills it: sources of type 1 with a name.
std::vector<std::string> ServerList(const std::string& progId) {
    auto recordset = CreateRecordsetObject();
    auto enumerator = EnumeratorClasses::Instance().Create(progId);
    recordset->SetRowset(enumerator->GetSourcesRowset());
    DataSet sources;
    sources.SetRecordset(std::move(recordset));
    const int nameField = sources.FieldByName("SOURCES_NAME");
    const int typeField = sources.FieldByName("SOURCES_TYPE");
    std::vector<std::string> names;
    for (; !sources.Eof(); sources.Next()) {
        const std::string name = sources.FieldAsString(nameField);
        if (sources.FieldAsInteger(typeField) == 1 && !name.empty()) names.push_back(name);
    }
    return names;
}

// A COM object that only counts its references; it stands for the enumerator's rowset.
class TestRowset : public IUnknown {
  public:
    explicit TestRowset(long& live) : live_(live) { ++live_; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IRowset) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            --live_;
            delete this;
        }
        return left;
    }

  private:
    long& live_;
    ULONG references_ = 1;
};

// An enumerator that hands out a TestRowset, or fails with a description.
class TestEnumerator : public ISourcesRowset {
  public:
    TestEnumerator(long& live, HRESULT result, std::wstring description, IUnknown** handedOut)
        : live_(live),
          result_(result),
          description_(std::move(description)),
          handedOut_(handedOut) {
        ++live_;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_ISourcesRowset) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            --live_;
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetSourcesRowset(IUnknown* outer, REFIID riid, ULONG propertySets,
                                               DBPROPSET*, IUnknown** out) override {
        *out = nullptr;
        if (outer != nullptr || riid != IID_IRowset || propertySets != 0) return E_INVALIDARG;
        if (FAILED(result_)) {
            ICreateErrorInfo* create = nullptr;
            if (!description_.empty() && SUCCEEDED(CreateErrorInfo(&create))) {
                create->SetDescription(const_cast<wchar_t*>(description_.c_str()));
                IErrorInfo* info = nullptr;
                create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
                SetErrorInfo(0, info);
                info->Release();
                create->Release();
            }
            return result_;
        }
        *out = new TestRowset(live_);
        *handedOut_ = *out;
        return S_OK;
    }

  private:
    long& live_;
    HRESULT result_;
    std::wstring description_;
    IUnknown** handedOut_;
    ULONG references_ = 1;
};

constexpr int adUnsignedSmallIntType = 18;
constexpr int adBooleanType = 11;
constexpr int adVarWCharType = 202;

struct Source {
    const wchar_t* name;  // null: a null name
    unsigned short type;
};

fake::TableSpec SourcesTable(std::vector<Source> sources) {
    fake::TableSpec spec;
    spec.fields = {{L"SOURCES_NAME", adVarWCharType, 128},
                   {L"SOURCES_PARSENAME", adVarWCharType, 128},
                   {L"SOURCES_DESCRIPTION", adVarWCharType, 128},
                   {L"SOURCES_TYPE", adUnsignedSmallIntType},
                   {L"SOURCES_ISPARENT", adBooleanType}};
    spec.rows = static_cast<long>(sources.size());
    spec.cell = [sources](long row, long field, VARIANT* out) {
        const Source& source = sources[static_cast<std::size_t>(row)];
        switch (field) {
            case 3:
                V_VT(out) = VT_UI2;
                V_UI2(out) = source.type;
                break;
            case 4:
                V_VT(out) = VT_BOOL;
                V_BOOL(out) = VARIANT_FALSE;
                break;
            default:
                if (source.name == nullptr) {
                    V_VT(out) = VT_NULL;
                } else {
                    V_VT(out) = VT_BSTR;
                    V_BSTR(out) = SysAllocString(source.name);
                }
        }
    };
    return spec;
}

// The test's enumerator registered under a ProgID of its own, its rowset going into the
// test's recordset.
class EnumeratorTest : public ::testing::Test {
  protected:
    static constexpr const char* kProgId = "Verlanto Test Enumerator";

    void Register(HRESULT result = S_OK, std::wstring description = {}) {
        EnumeratorClasses::Instance().Register(kProgId, [this, result, description] {
            return std::make_unique<OleDbSources>(
                new TestEnumerator(live_, result, description, &handedOut_),
                [this](IUnknown* rowset) -> _ADORecordset* {
                    EXPECT_EQ(rowset, handedOut_) << "not the enumerator's rowset";
                    if (recordsetFailure_) throw EOleException(recordsetFailure_);
                    IUnknown* object = fake::CreateRecordset(table_, log_);
                    _ADORecordset* recordset = nullptr;
                    object->QueryInterface(IID_IADORecordset, reinterpret_cast<void**>(&recordset));
                    object->Release();
                    return recordset;
                });
        });
    }
    void TearDown() override {
        EnumeratorClasses::Instance().Unregister(kProgId);
        EXPECT_EQ(live_, 0) << "the enumerator or its rowset was kept";
        EXPECT_EQ(log_->liveObjects, 0) << "an ADO object was kept";
    }

    long live_ = 0;
    IUnknown* handedOut_ = nullptr;
    const char* recordsetFailure_ = nullptr;
    fake::TableSpec table_;
    std::shared_ptr<fake::Log> log_ = std::make_shared<fake::Log>();
    NoComLeaks noLeaks_;
};

TEST_F(EnumeratorTest, TheServerListHoldsTheNamedSourcesOfTypeOne) {
    // Type 1 is a data source; 2 an enumerator, 3 a binder. A nameless source is left out.
    table_ = SourcesTable({{L"PLANT01\\WINCC", 1},
                           {L"SQLOLEDB Enumerator", 2},
                           {nullptr, 1},
                           {L"", 1},
                           {L"HIST01\\WINCC", 1},
                           {L"\u00d6LWERK\\WINCC", 1}});
    Register();
    EXPECT_EQ(ServerList(kProgId), (std::vector<std::string>{"PLANT01\\WINCC", "HIST01\\WINCC",
                                                             "\xc3\x96LWERK\\WINCC"}));
    EXPECT_EQ(log_->closeCalls, 1);
}

TEST_F(EnumeratorTest, NoServerIsAnEmptyList) {
    table_ = SourcesTable({});
    Register();
    EXPECT_TRUE(ServerList(kProgId).empty());
}

TEST_F(EnumeratorTest, AFailureIsOneMessageAndKeepsNothing) {
    struct Case {
        const char* what;
        HRESULT enumeratorResult;
        std::wstring description;
        const char* recordsetFailure;
        bool closed;
        long failAtGetRows;
        std::string expected;
    };
    const Case cases[] = {
        {"the enumerator fails with a description", E_FAIL,
         L"The SQL Server Browser is not running.", nullptr, false, 0,
         "The SQL Server Browser is not running."},
        {"the enumerator fails without one", E_OUTOFMEMORY, L"", nullptr, false, 0,
         "asking the enumerator for its sources"},
        {"ADO refuses the rowset", S_OK, L"", "ADO refused the rowset", false, 0,
         "ADO refused the rowset"},
        {"no recordset opens on the rowset", S_OK, L"", nullptr, true, 0, "no recordset opened"},
        {"reading the rows fails", S_OK, L"", nullptr, false, 1, "reading the rows"},
    };
    for (const auto& c : cases) {
        table_ = SourcesTable({{L"PLANT01\\WINCC", 1}});
        table_.closed = c.closed;
        table_.failAtGetRowsCall = c.failAtGetRows;
        *log_ = {};
        recordsetFailure_ = c.recordsetFailure;
        Register(c.enumeratorResult, c.description);
        try {
            ServerList(kProgId);
            ADD_FAILURE() << c.what;
        } catch (const EOleException& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
                << c.what << ": " << e.what();
        }
        EXPECT_EQ(live_, 0) << c.what;
        EXPECT_EQ(log_->liveObjects, 0) << c.what;
    }
    // The next list works.
    table_ = SourcesTable({{L"PLANT01\\WINCC", 1}});
    recordsetFailure_ = nullptr;
    Register();
    EXPECT_EQ(ServerList(kProgId), std::vector<std::string>{"PLANT01\\WINCC"});
}

// The system's enumerators, through Wine's own COM and ADO.
class SystemEnumeratorTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterOleDbEnumerators(); }
    void TearDown() override { EnumeratorClasses::Instance().SetFallback({}); }
    NoComLeaks noLeaks_;
};

TEST_F(SystemEnumeratorTest, AnEnumeratorThatIsNotInstalledIsNamedInTheMessage) {
    try {
        EnumeratorClasses::Instance().Create("Verlanto.NoSuchEnumerator");
        ADD_FAILURE();
    } catch (const EOleException& e) {
        EXPECT_NE(std::string(e.what()).find("\"Verlanto.NoSuchEnumerator\""), std::string::npos)
            << e.what();
    }
}

TEST_F(SystemEnumeratorTest, WinesOdbcEnumeratorsRowsetGoesIntoAdosRecordset) {
    // Wine's ODBC enumerator answers with a rowset, and Wine's ADO takes it as a
    // recordset's rowset but leaves the recordset closed: the list ends in one message.
    // On Windows the SQL Server enumerator's recordset opens with the sources' columns.
    auto enumerator = EnumeratorClasses::Instance().Create("MSDASQLEnumerator");
    try {
        const auto sources = enumerator->GetSourcesRowset();
        ASSERT_NE(sources, nullptr);
        Recordset recordset(sources);
        EXPECT_GE(recordset.FieldIndex("SOURCES_NAME"), 0);
    } catch (const EOleException& e) {
        EXPECT_NE(std::string(e.what()).find("The server list could not be read"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace verlanto

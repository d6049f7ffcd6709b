#pragma once

#include <string>
#include <string_view>

namespace verlanto {

inline constexpr const char* kDefaultMainConnectionString =
    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Auto Translate=True;Packet Size=4096;"
    "Initial Catalog=master;Data Source=.\\WINCC;";
inline constexpr const char* kDefaultProviderConnectionString =
    "Provider=WinCCOLEDBProvider.1;Data Source=.\\WinCC;";

// 1-based search of Sub in S from position From, S's letters a-z upper-cased first;
// returns two past the match's position, 0 when there is none.
int PosFrom(std::string_view sub, std::string_view s, int from);

// EngineSelect's rewrite of one text box: removes the first "Data Source" clause (through
// its ";") and appends "Data Source=" + engine + ";".
std::string RewriteDataSource(std::string_view text, std::string_view engine);

// Points a main connection string at one database: every "Initial Catalog=<value>;"
// becomes "Initial Catalog=" + database + ";", the name inserted literally.
std::string CatalogueRewrite(std::string_view mainConnectionString, std::string_view database);

// The provider connection string for one archive database: the text + "Catalog=" + database + ";".
std::string ProviderConnectionStringFor(std::string_view providerConnectionString,
                                        std::string_view database);

}  // namespace verlanto

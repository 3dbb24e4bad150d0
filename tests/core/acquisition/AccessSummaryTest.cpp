#include "acquisition/AccessSummary.h"

#include "acquisition/EntryQueue.h"
#include "acquisition/Server.h"
#include "net/ReverseLookup.h"
#include "parsing/AccessRecord.h"
#include "parsing/NameList.h"
#include "parsing/SpiderList.h"
#include "platform/Clock.h"
#include "support/ParsingSupport.h"
#include "support/TestWorkspace.h"

#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using kavel::test::Space;

namespace kavel {
namespace {

const DateTime Now = *EncodeDateTime(2024, 3, 10, 12, 0, 0);

// Lists and look-ups as a small installation has them: one spider domain and one explicit
// non-spider, ".html" documents, two addresses with names.
class AccessSummaryTest : public testing::Test {
protected:
    AccessSummaryTest()
        : Clock_(Now)
        , ScopedClock_(Clock_)
        , Options_(true) {
        Space().Names().SetResolver([](std::string_view address) -> std::optional<std::string> {
            if (address == "192.0.2.7")
                return "crawler7.Search.example";
            if (address == "192.0.2.8")
                return "host8.example.net";
            return std::nullopt;
        });
        Space().Names().Clear();
        Space().Spiders().Assign({{"nobot.search.example", true}, {"search.example", false}});
        Space().Documents().Assign({".html"});
        Ncsa_.SetName("www.Example.org");
        W3c_.SetName("intranet");
        W3c_.SetLogType(LogFormat::W3c);
        W3c_.SetW3cFields(W3cAllFields);
    }
    ~AccessSummaryTest() override {
        Space().Names().SetResolver({});
        Space().Names().Clear();
    }

    LogEntry& Parse(const std::string& line, Server& server) {
        auto entry = LogEntry::Make(line, &server);
        test::ParseInto(*entry);
        EXPECT_NE(entry->Access(), nullptr) << line;
        Entries_.push_back(std::move(entry));
        return *Entries_.back();
    }

    platform::ManualClock Clock_;
    platform::ScopedClock ScopedClock_;
    test::ScopedOptions Options_;
    test::ScopedClassificationLists Lists_;
    Server Ncsa_;
    Server W3c_;
    std::vector<std::unique_ptr<LogEntry>> Entries_;
};

std::string Ncsa(const char* client, const char* request, int status, const char* referer,
                 const char* agent) {
    return std::string(client) + " - - [10/Mar/2024:11:30:00 +0000] \"" + request + "\" " +
           std::to_string(status) + " 1200 \"" + referer + "\" \"" + agent + "\"";
}

// Every field in Kavel's order: date time c-ip cs-username s-sitename s-computername s-ip s-port
// cs-method cs-uri-stem cs-uri-query sc-status sc-substatus sc-win32-status sc-bytes cs-bytes
// time-taken cs-version cs-host cs(User-Agent) cs(Cookie) cs(Referer).
std::string W3c(const char* client, const char* method, const char* stem, const char* query, int status,
                const char* agent, const char* referer) {
    return std::string("2024-03-10 11:30:00 ") + client + " - W3SVC1 WEB01 198.51.100.1 80 " + method + " " +
           stem + " " + query + " " + std::to_string(status) + " 0 0 1234 321 15 HTTP/1.1 intranet " + agent +
           " - " + referer;
}

constexpr const char* Firefox = "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0";

// What one access is counted under in each panel; none where the panel leaves it out.
struct PanelKeys {
    const char* Name;
    bool W3cServer;
    std::string Line;
    std::int32_t Status;
    const char* Page;
    bool Document;
    bool NotFound;
    const char* Client;
    const char* Referer;
    AgentGroup Agent;
    const char* Spider;
    std::int32_t Exception;
};

TEST_F(AccessSummaryTest, EachPanelKeysAnAccessOfEitherFormat) {
    const PanelKeys cases[] = {
        {"spider fetching robots.txt, answered 404", false,
         Ncsa("192.0.2.7", "GET /robots.txt HTTP/1.1", 404, "-", "Searchbot/1.0"), 404, "/robots.txt", false,
         true, "crawler7.Search.example", nullptr, AgentGroup::Spider, "search.example", 404},
        {"document with a query, referred from another site", false,
         Ncsa("192.0.2.8", "GET /shop/index.html?id=3 HTTP/1.1", 200, "https://User@Other.Example:8443/p?x=1",
              Firefox),
         200, "/shop/index.html", true, false, "host8.example.net", "Other.Example", AgentGroup::Firefox,
         nullptr, -1},
        {"referring page of the server itself, executable", false,
         Ncsa("192.0.2.9", "GET /tools/setup.EXE HTTP/1.1", 200, "http://WWW.example.org/start", "curl/8.4"),
         200, "/tools/setup.EXE", false, false, "192.0.2.9", nullptr, AgentGroup::Other, nullptr, 150},
        {"referring page of four characters counts as local", false,
         Ncsa("192.0.2.9", "GET /a.html HTTP/1.1", 301, "abcd", "Opera/9.80"), 301, "/a.html", true, false,
         "192.0.2.9", nullptr, AgentGroup::Opera, nullptr, -1},
        {"DELETE answered 500: the status rule has the last word, not a 404 page", false,
         Ncsa("192.0.2.9", "DELETE /x.html HTTP/1.1", 500, "-", "Neon/1"), 500, "/x.html", true, false,
         "192.0.2.9", nullptr, AgentGroup::Neon, nullptr, 500},
        {"W3C: stem and query apart, answered 404", true,
         W3c("192.0.2.9", "GET", "/shop/item.asp", "id=7", 404, "Mozilla/5.0+(X11;+Linux)",
             "http://ref.example/?q=a+b"),
         404, "/shop/item.asp", false, true, "192.0.2.9", "ref.example", AgentGroup::Other, nullptr, 404},
        {"W3C: PUT of a document by a resolved client", true,
         W3c("192.0.2.8", "PUT", "/upload.html", "-", 201, "Mozilla/5.0+(Windows;+MSIE+9.0)",
             "http://[2001:db8::1]:8080/x"),
         201, "/upload.html", true, false, "host8.example.net", "[2001:db8::1]", AgentGroup::Msie, nullptr,
         162},
        {"W3C: referring page naming the server, a folder as document", true,
         W3c("192.0.2.7", "GET", "/", "-", 200, "Searchbot", "http://INTRANET/home"), 200, "/", true, false,
         "crawler7.Search.example", nullptr, AgentGroup::Spider, "search.example", -1},
    };
    for (const PanelKeys& c : cases) {
        SCOPED_TRACE(c.Name);
        const LogEntry& entry = Parse(c.Line, c.W3cServer ? W3c_ : Ncsa_);
        AccessSummary summary{Space().Spiders()};
        summary.Add(entry);

        const auto expectText = [&summary](SummaryPanel panel, const char* key) {
            SCOPED_TRACE(static_cast<int>(panel));
            ASSERT_EQ(summary.Distinct(panel), key != nullptr ? 1u : 0u);
            if (key != nullptr) {
                EXPECT_EQ(summary.Top(panel, 1).at(0).Text, key);
                EXPECT_EQ(summary.CountOf(panel, 0, key), 1);
            }
        };
        const auto expectNumber = [&summary](SummaryPanel panel, std::int32_t key) {
            SCOPED_TRACE(static_cast<int>(panel));
            ASSERT_EQ(summary.Distinct(panel), key != -1 ? 1u : 0u);
            if (key != -1) {
                EXPECT_EQ(summary.Top(panel, 1).at(0).Number, key);
            }
        };
        expectNumber(SummaryPanel::Status, c.Status);
        expectText(SummaryPanel::Pages, c.Page);
        expectText(SummaryPanel::Documents, c.Document ? c.Page : nullptr);
        expectText(SummaryPanel::NotFound, c.NotFound ? c.Page : nullptr);
        expectText(SummaryPanel::Clients, c.Client);
        expectText(SummaryPanel::Referers, c.Referer);
        expectNumber(SummaryPanel::Agents, static_cast<std::int32_t>(c.Agent));
        expectText(SummaryPanel::Spiders, c.Spider);
        expectNumber(SummaryPanel::Exceptions, c.Exception);
        EXPECT_EQ(summary.Totals().Accesses, 1);
        EXPECT_EQ(summary.Totals().Visitors, 1);
        EXPECT_EQ(summary.Totals().Documents, c.Document ? 1 : 0);
    }
}

TEST(ReferringHost, TheHostOfTheReferringPage) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.a.example/x", "www.a.example"},
        {"https://user:secret@Host.Example:8080/p", "Host.Example"},
        {"http://[2001:db8::1]:80/", "[2001:db8::1]"},
        {"http://[2001:db8::1", "[2001:db8::1"},
        {"www.b.example/page", "www.b.example"},
        {"android-app://com.example.app/", "com.example.app"},
        {"www.c.example/?u=http://evil.example/", "www.c.example"},
        {"://no-scheme.example/", ""},
        {"http:///path", ""},
        {"http://host?q", "host"},
        {"http://host#frag", "host"},
        {"abcdef", "abcdef"},
        {"-", "-"},
    };
    for (const auto& [referer, host] : cases)
        EXPECT_EQ(ReferringHost(referer), host) << referer;
}

TEST(PanelRowLabel, NumbersReadAsTheListsName) {
    struct Case {
        SummaryPanel Panel;
        std::int32_t Number;
        const char* Label;
    };
    const Case cases[] = {
        {SummaryPanel::Status, 404, "404 Not Found"},
        {SummaryPanel::Status, 600, "600 Unknown Status Code"},
        {SummaryPanel::Exceptions, 150, "Ausf\xC3\xBChrbare EXE Datei"},
        {SummaryPanel::Exceptions, 155, "Ausf\xC3\xBChrbare CMD Datei"},
        {SummaryPanel::Exceptions, 156, "156 Unknown Status Code"},
        {SummaryPanel::Exceptions, 149, "149 Unknown Status Code"},
        {SummaryPanel::Exceptions, 160, "Pfad mit ../"},
        {SummaryPanel::Exceptions, 162, "PUT Methode"},
        {SummaryPanel::Exceptions, 163, "DELETE Methode"},
        {SummaryPanel::Exceptions, 902, "Neue unbekannte Suchmaschine"},
        {SummaryPanel::Exceptions, 401, "401 Unauthorized"},
        {SummaryPanel::Agents, static_cast<std::int32_t>(AgentGroup::Spider), "Suchmaschinen"},
        {SummaryPanel::Agents, static_cast<std::int32_t>(AgentGroup::Safari), "Safari"},
        {SummaryPanel::Agents, static_cast<std::int32_t>(AgentGroup::Other), "Andere"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelRowLabel(c.Panel, c.Number, {}), c.Label) << c.Number;
    EXPECT_EQ(PanelRowLabel(SummaryPanel::Pages, 0, "/a\tb"), "/a\tb");
}

TEST(StatusClassOf, ClassBoundaries) {
    const std::pair<std::int32_t, StatusClass> cases[] = {
        {0, StatusClass::Other},           {99, StatusClass::Other},        {100, StatusClass::Informational},
        {199, StatusClass::Informational}, {200, StatusClass::Success},     {299, StatusClass::Success},
        {300, StatusClass::Redirection},   {399, StatusClass::Redirection}, {400, StatusClass::ClientError},
        {499, StatusClass::ClientError},   {500, StatusClass::ServerError}, {599, StatusClass::ServerError},
        {600, StatusClass::Other},         {-404, StatusClass::Other},
    };
    for (const auto& [status, kind] : cases)
        EXPECT_EQ(StatusClassOf(status), kind) << status;
}

TEST(MinuteOfTime, RoundsDownOnEitherSideOfTheEpoch) {
    EXPECT_EQ(MinuteOfTime(DateTime{0}), 0);
    EXPECT_EQ(MinuteOfTime(DateTime{59999}), 0);
    EXPECT_EQ(MinuteOfTime(DateTime{60000}), 1);
    EXPECT_EQ(MinuteOfTime(DateTime{-1}), -1);
    EXPECT_EQ(MinuteOfTime(DateTime{-60000}), -1);
    EXPECT_EQ(MinuteOfTime(DateTime{-60001}), -2);
}

// Entries made by hand, for counts whose expected values are plain to see.
class SummaryCountsTest : public testing::Test {
protected:
    LogEntry& Add(const char* address, const char* page, std::int32_t status, std::int64_t bytes,
                  DateTime time, bool document = false) {
        auto entry = LogEntry::Make("line", &Server_);
        auto record = std::make_unique<NcsaRecord>();
        record->AssignAddressPair(address, address);
        record->SetPage(page);
        record->Status = status;
        record->Bytes = bytes;
        record->IsDocument = document;
        entry->SetAccess(std::move(record));
        entry->Time = time;
        Entries_.push_back(std::move(entry));
        return *Entries_.back();
    }

    test::ScopedClassificationLists Lists_;
    Server Server_;
    std::vector<std::unique_ptr<LogEntry>> Entries_;
};

TEST_F(SummaryCountsTest, TotalsAndMinutesFollowAddAndSubtract) {
    const DateTime minute = *EncodeDateTime(2024, 3, 10, 12, 0, 0);
    AccessSummary summary{Space().Spiders()};
    const LogEntry* entries[] = {
        &Add("192.0.2.1", "/a", 200, 100, DateTime{minute.Ms - 1}, true),
        &Add("192.0.2.1", "/b?x", 399, 20, minute),
        &Add("192.0.2.2", "/b?y", 400, 3, DateTime{minute.Ms + MsPerMinute - 1}),
        &Add("192.0.2.3", "/c", 503, 0, DateTime{minute.Ms + MsPerMinute}),
    };
    for (const LogEntry* entry : entries)
        summary.Add(*entry);

    SummaryTotals totals;
    totals.Accesses = 4;
    totals.Documents = 1;
    totals.Visitors = 3;
    totals.Bytes = 123;
    totals.Errors = 2;
    totals.ByClass = {0, 1, 1, 1, 1, 0};
    EXPECT_EQ(summary.Totals(), totals);
    const std::int64_t first = MinuteOfTime(minute) - 1;
    EXPECT_EQ(summary.MinuteRange(), std::make_pair(first, first + 2));
    EXPECT_EQ(summary.Minutes(first, first + 3), (std::vector<MinuteCounts>{{1, 0}, {2, 1}, {1, 1}, {0, 0}}));
    EXPECT_EQ(summary.CountOf(SummaryPanel::Pages, 0, "/b"), 2);
    EXPECT_EQ(summary.PanelTotal(SummaryPanel::Pages), 4);

    // Taking the first address' two accesses away leaves two visitors and the other minutes.
    summary.Subtract(*entries[0]);
    summary.Subtract(*entries[1]);
    EXPECT_EQ(summary.Totals().Visitors, 2);
    EXPECT_EQ(summary.Totals().Accesses, 2);
    EXPECT_EQ(summary.MinuteRange(), std::make_pair(first + 1, first + 2));
    EXPECT_EQ(summary.AtMinute(first + 1), (MinuteCounts{1, 1}));
    EXPECT_EQ(summary.CountOf(SummaryPanel::Pages, 0, "/b"), 1);
    EXPECT_EQ(summary.Distinct(SummaryPanel::Documents), 0u);

    summary.Subtract(*entries[2]);
    summary.Subtract(*entries[3]);
    EXPECT_EQ(summary.Totals(), SummaryTotals{});
    EXPECT_EQ(summary.MinuteRange(), std::nullopt);
    for (const SummaryPanel panel : AllSummaryPanels) {
        EXPECT_EQ(summary.Distinct(panel), 0u) << static_cast<int>(panel);
        EXPECT_EQ(summary.PanelTotal(panel), 0) << static_cast<int>(panel);
    }
}

// A key's bytes belong to the summary: the entry that brought it in may be freed while the key
// is still counted by another.
TEST_F(SummaryCountsTest, KeysOutliveTheEntriesTheyCameFrom) {
    AccessSummary summary{Space().Spiders()};
    summary.Add(Add("192.0.2.1", "/first-seen", 200, 0, DateTime{}));
    summary.Add(Add("192.0.2.2", "/first-seen", 200, 0, DateTime{}));
    summary.Subtract(*Entries_.front());
    Entries_.erase(Entries_.begin());
    const std::vector<PanelRow> rows = summary.Top(SummaryPanel::Pages, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Text, "/first-seen");
    EXPECT_EQ(rows[0].Count, 1);
}

// Keys come and go in any order, short ones and ones longer than a table slot holds, host names
// in any letter case: the counts always equal a plain count of what is in.
TEST_F(SummaryCountsTest, KeysComeAndGoInAnyOrder) {
    std::mt19937 random(11);
    std::vector<std::string> pages;
    for (int i = 0; i < 600; ++i)
        pages.push_back(i % 3 == 0 ? "/p" + std::to_string(i)
                                   : "/a/rather/long/page/name/" + std::to_string(i));
    AccessSummary summary{Space().Spiders()};
    std::map<std::string, std::int64_t> expected;
    std::map<std::string, std::int64_t> expectedHosts;
    std::vector<const LogEntry*> counted;
    const auto folded = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (int step = 0; step < 20000; ++step) {
        // Grow to many keys, then shrink to few, twice.
        const bool adding = (step / 5000) % 2 == 0 ? random() % 10 < 7 : random() % 10 < 2;
        if (adding || counted.empty()) {
            const std::string& page = pages[random() % (step < 10000 ? pages.size() : 40)];
            LogEntry& entry = Add("192.0.2.1", page.c_str(), 200, 0, DateTime{});
            std::string host = "Host" + std::to_string(random() % 50) + ".Example";
            if (random() % 2 == 0)
                host = folded(host);
            entry.Access()->SetReferer("http://" + host + "/");
            summary.Add(entry);
            counted.push_back(&entry);
            ++expected[page];
            ++expectedHosts[folded(host)];
        } else {
            const std::size_t at = random() % counted.size();
            const LogEntry* entry = counted[at];
            counted[at] = counted.back();
            counted.pop_back();
            summary.Subtract(*entry);
            const std::string page(entry->Access()->Page());
            if (--expected[page] == 0)
                expected.erase(page);
            const std::string host = folded(std::string(ReferringHost(entry->Access()->Referer())));
            if (--expectedHosts[host] == 0)
                expectedHosts.erase(host);
        }
        if (step % 97 == 0 || step == 19999) {
            ASSERT_EQ(summary.Distinct(SummaryPanel::Pages), expected.size()) << step;
            ASSERT_EQ(summary.Distinct(SummaryPanel::Referers), expectedHosts.size()) << step;
            for (const PanelRow& row : summary.Top(SummaryPanel::Pages, 0))
                ASSERT_EQ(row.Count, expected[std::string(row.Text)]) << row.Text;
            for (const auto& [host, count] : expectedHosts)
                ASSERT_EQ(summary.CountOf(SummaryPanel::Referers, 0, host), count) << host;
            ASSERT_EQ(summary.PanelTotal(SummaryPanel::Pages), static_cast<std::int64_t>(counted.size()));
        }
    }
}

TEST_F(SummaryCountsTest, TopListsHighestFirstThenByKey) {
    AccessSummary summary{Space().Spiders()};
    const std::pair<const char*, int> pages[] = {{"/c", 2}, {"/a", 2}, {"/d", 5}, {"/b", 1}, {"/e", 2}};
    for (const auto& [page, count] : pages)
        for (int i = 0; i < count; ++i)
            summary.Add(Add("192.0.2.1", page, 200, 0, DateTime{}));
    const auto texts = [](const std::vector<PanelRow>& rows) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const PanelRow& row : rows)
            out.emplace_back(row.Text, row.Count);
        return out;
    };
    using Rows = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(texts(summary.Top(SummaryPanel::Pages, 3)), (Rows{{"/d", 5}, {"/a", 2}, {"/c", 2}}));
    EXPECT_EQ(texts(summary.Top(SummaryPanel::Pages, 0)),
              (Rows{{"/d", 5}, {"/a", 2}, {"/c", 2}, {"/e", 2}, {"/b", 1}}));
    EXPECT_EQ(summary.Top(SummaryPanel::Pages, 5).size(), 5u);
    EXPECT_EQ(summary.Top(SummaryPanel::Pages, 9).size(), 5u);
    EXPECT_EQ(summary.Top(SummaryPanel::Status, 1).at(0).Count, 12);
}

} // namespace
} // namespace kavel

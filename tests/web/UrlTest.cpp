#include <gtest/gtest.h>

#include "web/Url.h"

namespace {

struct SplitRow {
  const char* url;
  const char* base;  // Path on entry
  const char* proto;
  const char* user;
  const char* pass;
  const char* host;
  const char* port;
  const char* path;
};

const SplitRow kSplitRows[] = {
    {"http://ann:secret@www.example.org:8080/cgi/x.cfm?a=1&b=2", "", "http", "ann", "secret",
     "www.example.org", "8080", "/cgi/x.cfm?a=1&b=2"},
    {"HTTP://Www.Example.ORG/", "", "http", "", "", "Www.Example.ORG", "", "/"},
    {"Ftp://host", "/old", "ftp", "", "", "host", "", ""},
    {"www.example.org/page", "", "", "", "", "www.example.org", "", "/page"},
    {"www.example.org?q=1", "", "", "", "", "www.example.org", "", "?q=1"},
    {"host?q=/a", "", "", "", "", "host", "", "?q=/a"},
    {"../img.gif", "/docs/en/page.htm", "", "", "", "", "", "/docs/img.gif"},
    {"./img.gif", "/docs/en/page.htm", "", "", "", "", "", "/docs/en/img.gif"},
    {"../../../../img.gif", "/docs/en/page.htm", "", "", "", "", "", "/img.gif"},
    {"../../a/b.htm", "/x/y/z/page.htm", "", "", "", "", "", "/x/a/b.htm"},
    {"./a.htm", "nodir", "", "", "", "", "", "/a.htm"},
    {"../a.htm", "", "", "", "", "", "", "/a.htm"},
    {"mailto:op@example.org", "", "mailto", "op", "", "example.org", "", ""},
    {"MAILTO:op@example.org", "", "mailto", "op", "", "example.org", "", ""},
    {"/next", "/old/page", "http", "", "", "", "", "/next"},
    {"//cdn.example.org:81/lib.js", "", "http", "", "", "cdn.example.org", "81", "/lib.js"},
    {"http:/abs/path", "", "http", "", "", "", "", "/abs/path"},
    {"http:rel", "", "http", "", "", "", "", "rel"},
    // "://" after a character outside the protocol set is no protocol separator.
    {"my_site://host/p", "", "http", "", "", "my_site", "", "//host/p"},
    {"user@host", "", "", "user", "", "host", "", ""},
    {"u:p@host/x", "", "", "u", "p", "host", "", "/x"},
    {"u:p:q@host:99", "", "", "u", "p:q", "host", "99", ""},
    {"a@b@host", "", "", "a@b", "", "host", "", ""},
    {"host:", "", "", "", "", "host", "", ""},
    {"", "/base", "", "", "", "", "", ""},
    {"http://", "", "http", "", "", "", "", ""},
    {"://host", "", "", "", "", "host", "", ""},
};

TEST(SplitUrl, Table) {
  for (const SplitRow& r : kSplitRows) {
    std::string proto = "x", user = "x", pass = "x", host = "x", port = "x", path = r.base;
    SplitUrl(r.url, proto, user, pass, host, port, path);
    EXPECT_EQ(proto, r.proto) << r.url;
    EXPECT_EQ(user, r.user) << r.url;
    EXPECT_EQ(pass, r.pass) << r.url;
    EXPECT_EQ(host, r.host) << r.url;
    EXPECT_EQ(port, r.port) << r.url;
    EXPECT_EQ(path, r.path) << r.url;
  }
}

struct NthRow {
  const char* sub;
  const char* s;
  int n;
  int pos;
};

const NthRow kNthRows[] = {
    {"/", "a/b/c", -1, 4}, {"/", "a/b/c", -2, 2}, {"/", "a/b/c", -3, 0}, {"/", "a/b/c", 1, 2},
    {"/", "a/b/c", 2, 4},  {"/", "a/b/c", 3, 6},  {"/", "a/b/c", 5, 8},  {"/", "a/b/c", 0, 0},
    {"aa", "aaaa", 1, 1},  {"aa", "aaaa", 3, 3},  {"aa", "aaaa", 4, 5},  {"aa", "aaaa", -1, 3},
    {"aa", "aaaa", -3, 1}, {"aa", "aaaa", -4, 0}, {"x", "", 1, 1},       {"x", "", -1, 0},
    {"", "abc", 1, 4},     {"", "abc", -1, 0},    {"abcd", "abc", 1, 4}, {"abcd", "abc", -1, 0},
};

TEST(NthPos, Table) {
  for (const NthRow& r : kNthRows)
    EXPECT_EQ(NthPos(r.sub, r.s, r.n), r.pos) << r.sub << " in " << r.s << " n=" << r.n;
}

TEST(PercentEncode, CopiesOnlyLettersDigitsAndFullStops) {
  EXPECT_EQ(PercentEncode("Az09."), "Az09.");
  EXPECT_EQ(PercentEncode(" "), "%20");
  EXPECT_EQ(PercentEncode("-_~/+"), "%2D%5F%7E%2F%2B");
  EXPECT_EQ(PercentEncode("\xE9"), "%E9");
  EXPECT_EQ(PercentEncode(std::string("a\0b", 3)), "a%00b");
  EXPECT_EQ(PercentEncode("<CALL:4>DL1X <EOR>\r\n"), "%3CCALL%3A4%3EDL1X%20%3CEOR%3E%0D%0A");
  EXPECT_EQ(PercentEncode(""), "");
}

TEST(PercentEncode, EveryByteDecodesBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string encoded = PercentEncode(all);
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      decoded += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += encoded[i];
    }
  }
  EXPECT_EQ(decoded, all);
  EXPECT_EQ(encoded.size(), 63u + 3u * (256u - 63u));
}

}  // namespace

// What the WebDAV client reads without a server: multistatus answers whatever
// prefixes the server chose, answers that are no multistatus, and the URLs
// the client refuses before it sends anything.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "server/dav_client.h"
#include "server/multistatus.h"

namespace {

using velklk::server::DavClient;
using velklk::server::DavError;
using velklk::server::kCalDavNs;
using velklk::server::kCardDavNs;
using velklk::server::kDavNs;
using velklk::server::Multistatus;
using velklk::server::ParseMultistatus;

DavError::Kind KindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DavError& e) {
    return e.GetKind();
  }
  ADD_FAILURE() << "no DavError";
  return DavError::Kind::Http;
}

// The same answer as three servers write it.
const char* const kAnswers[] = {
    R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">
 <D:response><D:href>/anna/book/</D:href>
  <D:propstat><D:prop><D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>
   <D:displayname>Kontakte &amp; mehr</D:displayname></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
  <D:propstat><D:prop><C:max-resource-size/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>
 </D:response>
 <D:response><D:href>/anna/book/gone.vcf</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>
 <D:sync-token>http://example/sync/7</D:sync-token>
</D:multistatus>)",
    R"(<multistatus xmlns="DAV:"><response><href>
      /anna/book/</href><propstat><prop><resourcetype><collection/><addressbook xmlns="urn:ietf:params:xml:ns:carddav"/></resourcetype><displayname>Kontakte &amp; mehr</displayname></prop><status>HTTP/1.1 200 OK</status></propstat><propstat><prop><max-resource-size xmlns="urn:ietf:params:xml:ns:carddav"/></prop><status>HTTP/1.1 404 Not Found</status></propstat></response><response><href>/anna/book/gone.vcf</href><status>HTTP/1.1 404 Not Found</status></response><sync-token>http://example/sync/7</sync-token></multistatus>)",
    R"(<ns0:multistatus xmlns:ns0="DAV:" xmlns:ns1="urn:ietf:params:xml:ns:carddav" xmlns:C="urn:ietf:params:xml:ns:caldav"><ns0:response><ns0:href>/anna/book/</ns0:href><ns0:propstat><ns0:prop><ns0:resourcetype><ns0:collection/><ns1:addressbook/></ns0:resourcetype><ns0:displayname><![CDATA[Kontakte & mehr]]></ns0:displayname></ns0:prop><ns0:status>HTTP/1.1 200 OK</ns0:status></ns0:propstat><ns0:propstat><ns0:prop><ns1:max-resource-size/></ns0:prop><ns0:status>HTTP/1.1 404 Not Found</ns0:status></ns0:propstat></ns0:response><ns0:response><ns0:href>/anna/book/gone.vcf</ns0:href><ns0:status>HTTP/1.1 404 Not Found</ns0:status></ns0:response><ns0:sync-token>http://example/sync/7</ns0:sync-token></ns0:multistatus>)",
};

TEST(DavXml, MultistatusIsReadByNamespaceWhateverThePrefixes) {
  for (const char* text : kAnswers) {
    SCOPED_TRACE(text);
    const Multistatus ms = ParseMultistatus(text);
    ASSERT_EQ(ms.responses.size(), 2u);
    EXPECT_EQ(ms.syncToken, "http://example/sync/7");
    const auto& book = ms.responses[0];
    EXPECT_EQ(book.href, "/anna/book/");
    EXPECT_EQ(book.status, 0);
    const auto* type = book.Property(kDavNs, "resourcetype");
    ASSERT_NE(type, nullptr);
    EXPECT_NE(type->Child(kCardDavNs, "addressbook"), nullptr);
    EXPECT_EQ(type->Child(kCalDavNs, "addressbook"),
              nullptr);  // the namespace counts, not the name
    ASSERT_NE(book.Property(kDavNs, "displayname"), nullptr);
    EXPECT_EQ(book.Property(kDavNs, "displayname")->text, "Kontakte & mehr");
    ASSERT_EQ(book.missing.size(), 1u);
    EXPECT_TRUE(book.missing[0].Is(kCardDavNs, "max-resource-size"));
    EXPECT_EQ(ms.responses[1].status, 404);
  }
  // One response naming several resources with one status.
  const Multistatus several = ParseMultistatus(
      R"(<x:multistatus xmlns:x="DAV:"><x:response><x:href>/a</x:href><x:href>/b</x:href>)"
      R"(<x:status>HTTP/1.1 404 Not Found</x:status></x:response></x:multistatus>)");
  ASSERT_EQ(several.responses.size(), 2u);
  EXPECT_EQ(several.responses[1].href, "/b");
  EXPECT_EQ(several.responses[1].status, 404);
}

TEST(DavXml, AnswersThatAreNoMultistatusAreRefused) {
  using Kind = DavError::Kind;
  for (
      const char* text : {
          "<html><body>Welcome</body></html>",                // a web page
          "Internal error",                                   // not XML
          R"(<D:multistatus xmlns:D="DAV:"><D:response>)",    // cut short
          R"(<D:multistatus><D:response/></D:multistatus>)",  // prefix not declared
          R"(<multistatus xmlns="urn:other"/>)",              // another namespace
          R"(<multistatus xmlns="DAV:"><response><status>HTTP/1.1 200 OK</status></response></multistatus>)",  // no href
          "",
      }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(KindOf([&] { ParseMultistatus(text); }), Kind::BadAnswer);
  }
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<a>";
  for (int i = 0; i < 100; ++i) deep += "</a>";
  EXPECT_EQ(KindOf([&] { velklk::server::ParseXml(deep); }), Kind::BadAnswer);
  // A document type cannot make entities grow: only the predefined ones
  // are expanded.
  EXPECT_EQ(ParseMultistatus(
                R"(<!DOCTYPE m [<!ENTITY a "aaaaaaaa">]>)"
                R"(<multistatus xmlns="DAV:"><response><href>&a;</href></response></multistatus>)")
                .responses.at(0)
                .href,
            "&a;");

  // The precondition of an invalid sync token, by namespace.
  EXPECT_TRUE(velklk::server::NamesPrecondition(
      R"(<e:error xmlns:e="DAV:"><e:valid-sync-token/></e:error>)", kDavNs, "valid-sync-token"));
  EXPECT_FALSE(velklk::server::NamesPrecondition(
      R"(<error xmlns="urn:x"><valid-sync-token/></error>)", kDavNs, "valid-sync-token"));
  EXPECT_FALSE(velklk::server::NamesPrecondition("Forbidden", kDavNs, "valid-sync-token"));
}

TEST(DavXml, UrlsAreCheckedAndHrefsCompared) {
  using Kind = DavError::Kind;
  for (const char* url : {"http://127.0.0.1:5232/", "http://localhost/dav/", "http://[::1]:8080/",
                          "https://dav.example.org/", "http://127.1.2.3/"}) {
    SCOPED_TRACE(url);
    EXPECT_NO_THROW(DavClient::CheckUrl(url));
  }
  for (const char* url :
       {"http://dav.example.org/", "http://10.0.0.1/", "ftp://127.0.0.1/", "file:///etc/passwd",
        "https://anna:secret@dav.example.org/", "not a url"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(KindOf([&] { DavClient::CheckUrl(url); }), Kind::Refused);
  }
  const std::string base = "http://127.0.0.1:5232/anna/book/";
  EXPECT_EQ(DavClient::Resolve(base, "/anna/book/x.vcf"), "http://127.0.0.1:5232/anna/book/x.vcf");
  EXPECT_EQ(DavClient::Resolve(base, "x.vcf"), "http://127.0.0.1:5232/anna/book/x.vcf");
  EXPECT_EQ(DavClient::PathKey(base, "/anna%40home/book/"),
            DavClient::PathKey(base, "http://127.0.0.1:5232/anna@home/book"));
}

}  // namespace

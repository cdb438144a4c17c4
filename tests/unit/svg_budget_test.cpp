#include "shell/svg_budget.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "shell/resources.hpp"

namespace quendal::shell {
namespace {

Result<void> check(const std::string& text) {
  return check_svg_budget({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Groups g1 … gN, each drawing the one before `copies` times: copies^N elements from a few
// hundred bytes. `hash` and `g` are how the references and the ids spell "#" and "g".
std::string use_chain(int levels, int copies, const std::string& hash = "#", const std::string& g = "g") {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs>"
                    "<rect id=\"" + g + "0\" width=\"1\" height=\"1\"/>";
  for (int level = 1; level <= levels; ++level) {
    svg += "<g id=\"" + g + std::to_string(level) + "\">";
    for (int copy = 0; copy < copies; ++copy) svg += "<use xlink:href=\"" + hash + "g" + std::to_string(level - 1) + "\"/>";
    svg += "</g>";
  }
  return svg + "</defs><use href=\"" + hash + "g" + std::to_string(levels) + "\"/></svg>";
}

// A pattern of 1,000 rects, painted on 400 rects by each `rect` (300 copies would already be
// over the limit): whatever spells the paint must count it.
std::string painted(const std::string& head, const std::string& rect) {
  std::string svg = "<svg>" + head + "<pattern id=\"p\">";
  for (int i = 0; i < 1000; ++i) svg += "<rect/>";
  svg += "</pattern>";
  for (int i = 0; i < 400; ++i) svg += rect;
  return svg + "</svg>";
}

TEST(SvgBudget, DrawingIsMeasuredThroughReferencesBeforeDecoding) {
  const auto refused = [](const std::string& why) { return "the SVG image is refused: " + why; };
  const struct {
    std::string text;
    std::string error;  // empty: taken
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<svg width=\"16\" height=\"16\"><rect fill=\"url(#paint)\"/>"
       "<linearGradient id=\"paint\"/><!-- <use href=\"#x\"/> --></svg>", ""},
      {use_chain(3, 10), ""},
      {use_chain(4, 10), refused("it draws more than 20000 elements, counted through its references")},
      {use_chain(30, 2), refused("it draws more than 20000 elements, counted through its references")},
      // The same through url(#…) in a style, and through filter primitives' weight.
      {"<svg><filter id=\"f\">" + std::string(400, ' ') + "<feGaussianBlur/></filter>" +
           [] {
             std::string rects;
             for (int i = 0; i < 400; ++i) rects += "<rect style=\"filter: url( '#f' )\"/>";
             return rects;
           }() + "</svg>",
       refused("it draws more than 20000 elements, counted through its references")},
      // References and ids as the parser decodes them: character references, entities, and in
      // style values escapes and any case of "url(".
      {use_chain(5, 10, "&#35;"), refused("it draws more than 20000 elements, counted through its references")},
      {use_chain(5, 10, " &#x23;"), refused("it draws more than 20000 elements, counted through its references")},
      {use_chain(5, 10, "#", "&#103;"), refused("it draws more than 20000 elements, counted through its references")},
      {use_chain(3, 10, "&#35;", "&#x67;"), ""},
      {painted("", "<rect fill=\"URL(#p)\"/>"), refused("it draws more than 20000 elements, counted through its references")},
      {painted("", "<rect fill=\"u\\72 l(&quot;\\23 p&quot;)\"/>"),
       refused("it draws more than 20000 elements, counted through its references")},
      {painted("", "<rect fill=\"url(&amp;#35;p)\"/>"), ""},  // "&#35;" after decoding: no reference
      // A style sheet's rules reach elements by selector, so one that uses url() is refused
      // however it is written; other rules are taken.
      {painted("<style>.c{fill:url(#p)}</style>", "<rect class=\"c\"/>"), refused("its style sheet uses url()")},
      {painted("<style><![CDATA[.c{fill:url(#p)}]]></style>", "<rect class=\"c\"/>"), refused("its style sheet uses url()")},
      {painted("<svg:style>.c{fill:&#117;rl(#p)}</svg:style>", "<rect class=\"c\"/>"), refused("its style sheet uses url()")},
      {painted("<style>.c{fill:\\55 RL(#p)}</style>", "<rect class=\"c\"/>"), refused("its style sheet uses url()")},
      {"<?xml-stylesheet type=\"text/css\" href=\"data:text/css,.c%7Bfill:url(%23p)%7D\"?><svg/>",
       refused("it links a style sheet")},
      {"<svg><style>.st0{fill:#FFF} .st1{stroke:#000}</style><rect class=\"st0\"/><!-- url(#p) --></svg>", ""},
      // An embedded SVG document is drawn without being measured: only raster images are taken.
      {"<svg><image href=\"data:image/png;base64,iVBORw0KGgo=\"/><image xlink:href=\" DATA:Image/JPEG ,x\"/></svg>", ""},
      {"<svg><image href=\"data:image/svg+xml;base64,PHN2Zy8+\"/></svg>",
       refused("it embeds an image that is not a PNG, JPEG, GIF, WebP or BMP image")},
      {"<svg><filter><feImage xlink:href=\"&#100;ata:;base64,PHN2Zy8+\"/></filter></svg>",
       refused("it embeds an image that is not a PNG, JPEG, GIF, WebP or BMP image")},
      {"<svg><image href=\"data:image/svg,%3Csvg/%3E\"/></svg>",
       refused("it embeds an image that is not a PNG, JPEG, GIF, WebP or BMP image")},
      {"<svg><g id=\"a\"><use href=\"#b\"/></g><g id=\"b\"><use href=\"#a\"/></g></svg>",
       refused("an element refers to itself through its references")},
      {"<!DOCTYPE svg [<!ENTITY a \"aaaa\">]><svg>&a;</svg>", refused("it declares entities")},
      {[] {
         std::string nested;
         for (int i = 0; i < 300; ++i) nested += "<g>";
         return nested;
       }(), refused("its elements are nested more than 256 deep")},
      {"<svg>" + std::string(kMaxSvgBytes, ' ') + "</svg>", refused("it is larger than the limit of 256 KiB")},
      {"\x1f\x8b\x08", refused("compressed SVG images are not taken")},
      // Data that is not XML goes to the decoders untouched.
      {"\x89PNG\r\n\x1a\n" + std::string(kMaxSvgBytes, 'x'), ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto result = check(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << c.text.substr(0, 80) << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << c.text.substr(0, 80);
      EXPECT_EQ(result.error(), c.error) << c.text.substr(0, 80);
    }
  }
}

TEST(SvgBudget, TheStarterPagesOwnLogosAreTaken) {
  for (const char* name : {"framework.svg", "javascript.svg"}) {
    std::ifstream file(std::string(QUENDAL_SOURCE_DIR) + "/src/assets/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    ASSERT_FALSE(text.str().empty()) << name;
    const auto result = check(text.str());
    EXPECT_TRUE(result.ok()) << name << ": " << result.error();
  }
}

}  // namespace
}  // namespace quendal::shell

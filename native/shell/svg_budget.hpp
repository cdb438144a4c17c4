#pragma once
// A bound on what drawing an SVG image may cost, checked on its text before any decoder sees
// it. An SVG is a program for a renderer: a few kilobytes whose elements refer to each other
// (a <use> of a group of <use>s of …) draw millions of shapes, which the decoder's limits
// (shell/image_decoder.hpp) would only stop after seconds of every core. So the document is
// measured first, for a refusal at once that names the reason: every element counts once
// for each place it is drawn, through its children and through what it refers to by "#id",
// read as the XML and style parsers read it (character references, entities, escapes and any
// case of "url(" decoded). The rules of a style sheet apply by selector, which the measure does
// not follow: a <style> that uses url() and a linked style sheet are refused, and so is an
// embedded image (a data: URL) that could be an SVG document of its own.

#include <cstdint>
#include <span>

#include "base/result.hpp"

namespace quendal::shell {

// Elements drawn, counted through references; a filter primitive (an "fe…" element) counts
// kSvgFilterWeight times, as it works over every pixel of its region.
inline constexpr std::uint64_t kMaxSvgElements = 20000;
inline constexpr std::uint64_t kSvgFilterWeight = 64;
// Elements inside elements: deeper documents are refused before they are measured.
inline constexpr std::size_t kMaxSvgNesting = 256;

// Whether `bytes` are an XML document (which is what the SVG decoder takes) or gzip data (a
// compressed SVG, whose text cannot be measured unpacked; refused). Other data passes
// untouched: the raster decoders allocate nothing before their size is checked.
Result<void> check_svg_budget(std::span<const std::uint8_t> bytes);

}  // namespace quendal::shell

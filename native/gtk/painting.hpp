#pragma once
// Engine glue: tells the engine where to paint (see shell/painting.hpp). Called once, before the
// toolkit and the engine start.

namespace quendal::gtk {

void choose_painting();

}  // namespace quendal::gtk

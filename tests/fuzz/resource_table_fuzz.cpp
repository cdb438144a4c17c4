// The resource table against a model of it: a sequence of adds, closes, lookups and forgotten
// web views over three labels, with the id counter placed near its wrap-around. A web view
// only ever gets and reaches its own ids, no id is handed out while held, and closed or
// forgotten ids are gone.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <map>

#include "shell/menu_model.hpp"
#include "shell/resources.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal::shell;
  FuzzedDataProvider input(data, size);
  static const std::string kLabels[] = {"main", "other", "third"};
  ResourceTable table;
  table.continue_ids_from(0xFFFFFFFFu - input.ConsumeIntegralInRange<Rid>(0, 8));
  struct Held {
    std::string label;
    MenuNodePtr node;  // null for an image
  };
  std::map<Rid, Held> model;
  std::vector<MenuNodePtr> nodes{std::make_shared<MenuNode>(), std::make_shared<MenuNode>()};
  const auto image = std::make_shared<const Image>(Image{1, 1, {0, 0, 0, 0}});
  const auto pick_rid = [&]() -> Rid {
    if (!model.empty() && input.ConsumeBool()) {
      auto it = model.begin();
      std::advance(it, input.ConsumeIntegralInRange<std::size_t>(0, model.size() - 1));
      return it->first;
    }
    return input.ConsumeIntegral<Rid>();
  };
  const auto added = [&](Rid rid, const std::string& label, MenuNodePtr node) {
    if (rid == 0 || model.contains(rid)) std::abort();
    model[rid] = {label, std::move(node)};
  };
  while (input.remaining_bytes() > 0) {
    const auto& label = kLabels[input.ConsumeIntegralInRange<int>(0, 2)];
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        added(table.add(label, image), label, nullptr);
        break;
      case 1: {
        const auto& node = nodes[input.ConsumeIntegralInRange<std::size_t>(0, nodes.size() - 1)];
        added(table.add(label, node), label, node);
        break;
      }
      case 2: {
        // The id this view already holds for the node, else a fresh one.
        const auto& node = nodes[input.ConsumeIntegralInRange<std::size_t>(0, nodes.size() - 1)];
        const Rid rid = table.rid_for(label, node);
        const auto held = model.find(rid);
        if (held != model.end()) {
          if (held->second.label != label || held->second.node != node) std::abort();
        } else {
          for (const auto& [other, entry] : model) {
            if (entry.label == label && entry.node == node) std::abort();
          }
          added(rid, label, node);
        }
        break;
      }
      case 3: {
        const Rid rid = pick_rid();
        const auto held = model.find(rid);
        const bool own = held != model.end() && held->second.label == label;
        if (table.close(label, rid).ok() != own) std::abort();
        if (own) model.erase(held);
        break;
      }
      case 4: {
        const Rid rid = pick_rid();
        const auto held = model.find(rid);
        const bool own = held != model.end() && held->second.label == label;
        const auto as_image = table.image(label, rid);
        const auto as_node = table.menu_node(label, rid);
        if (as_image.ok() != (own && !held->second.node)) std::abort();
        if (as_node.ok() != (own && held->second.node)) std::abort();
        if (as_node.ok() && *as_node != held->second.node) std::abort();
        break;
      }
      case 5:
        table.forget_webview(label);
        std::erase_if(model, [&](const auto& entry) { return entry.second.label == label; });
        break;
    }
    if (table.size() != model.size()) std::abort();
  }
  return 0;
}

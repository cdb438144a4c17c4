// The menu facility: menu trees held by id, drawn by the windowing glue as menu bars and popups.

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <variant>

#include "base/task_runtime.hpp"
#include "bridge/args.hpp"
#include "bridge/errors.hpp"
#include "shell/facilities.hpp"
#include "shell/menu_model.hpp"

namespace quendal::shell {
namespace {

using nlohmann::json;
namespace args = bridge::args;

// Failure converts to a Result of whatever type the caller returns, so a reader of nodes and a
// command answering JSON can both return this directly.
Failure invalid(std::string_view key, std::string_view command, std::string_view message) {
  return Failure{bridge::errors::invalid_args(key, command, message)};
}

// The commands that answer through a responder also pass a bare failure here: it converts to a
// failed Result<json> and comes out as the error message.
bridge::InvokeReply reply_of(const Result<json>& result) {
  return result ? bridge::InvokeReply::ok(*result) : bridge::InvokeReply::error_message(result.error());
}

// The menu commands: synchronous from a table, but for those that take an icon, which answer
// once the icon is there.
class MenuPlugin final : public TablePlugin {
 public:
  using Answering = std::function<void(bridge::InvokeCall&, const bridge::Responder&)>;

  MenuPlugin() : TablePlugin("menu") {}

  // Commands that take an icon are looked up first; other names fall through to the table. True
  // means the command was known, not that it has been answered: the found function holds the
  // responder and may answer after this returns.
  bool handle(std::string_view command, bridge::InvokeCall& call, const bridge::Responder& respond) override {
    const auto found = answering_.find(command);
    if (found == answering_.end()) return TablePlugin::handle(command, call, respond);
    found->second(call, respond);
    return true;
  }

  // Assigns by name, so adding a command a second time replaces the earlier function.
  void add_answering(std::string command, Answering function) { answering_[std::move(command)] = std::move(function); }

 private:
  // The transparent comparison lets handle() search with a string_view without building a
  // std::string for each call.
  std::map<std::string, Answering, std::less<>> answering_;
};

// Must be owned by a shared_ptr before an icon is decoded, since after_decode calls
// shared_from_this(); make_menu_plugin sees to that.
class MenuFacility : public std::enable_shared_from_this<MenuFacility> {
 public:
  // The host, native host and resource table are kept as references and so must outlive the
  // facility, whereas the application name is the facility's own copy.
  explicit MenuFacility(const CoreServices& services)
      : host_(services.host), native_(services.native), resources_(services.state.resources),
        channels_(services.channels), app_name_(services.identity.name) {}

  // Each command holds the facility, which so lives as long as the plugin.
  static void install(const std::shared_ptr<MenuFacility>& self, MenuPlugin& plugin) {
    // The command's name is handed back to the method, which is how one method can serve several
    // commands: insert() tells append, prepend and insert apart by it. The name is captured as a
    // bare pointer, so it must be a string literal or live as long.
    const auto add = [&](const char* command, Result<json> (MenuFacility::*method)(bridge::InvokeCall&, std::string_view)) {
      plugin.add(command, [self, command, method](bridge::InvokeCall& call) { return (self.get()->*method)(call, command); });
    };
    const auto add_answering = [&](const char* command,
                                   void (MenuFacility::*method)(bridge::InvokeCall&, std::string_view,
                                                                const bridge::Responder&)) {
      plugin.add_answering(command, [self, command, method](bridge::InvokeCall& call, const bridge::Responder& respond) {
        (self.get()->*method)(call, command, respond);
      });
    };
    add_answering("new", &MenuFacility::create);
    add("create_default", &MenuFacility::create_default);
    add("append", &MenuFacility::insert);
    add("prepend", &MenuFacility::insert);
    add("insert", &MenuFacility::insert);
    add("remove", &MenuFacility::remove);
    add("remove_at", &MenuFacility::remove_at);
    add("items", &MenuFacility::items);
    add("get", &MenuFacility::get);
    for (const Property& property : kProperties) {
      // The row is captured by reference, which holds because kProperties is static and outlives
      // the plugin's table. A row copied to a local variable here would dangle once install()
      // returns.
      plugin.add(property.getter, [self, &property](bridge::InvokeCall& call) {
        return self->get_property(property, call, property.getter);
      });
      plugin.add(property.setter, [self, &property](bridge::InvokeCall& call) {
        return self->set_property(property, call, property.setter);
      });
    }
    add("set_accelerator", &MenuFacility::set_accelerator);
    add_answering("set_icon", &MenuFacility::set_icon);
    add("popup", &MenuFacility::popup);
    add("set_as_app_menu", &MenuFacility::set_as_app_menu);
    add("set_as_window_menu", &MenuFacility::set_as_window_menu);
    // The application's Window and Help menus of another desktop's global menu bar: there is
    // no such thing here, so these succeed and change nothing.
    add("set_as_windows_menu_for_nsapp", &MenuFacility::nsapp_only);
    add("set_as_help_menu_for_nsapp", &MenuFacility::nsapp_only);
  }

 private:
  // The counter is raised before use, so the first id is "menu-item-1". One counter serves the
  // menus of all web views, so two generated ids do not coincide.
  std::string next_id() { return "menu-item-" + std::to_string(++ids_); }

  // [rid, kind] as the page serialises a menu object.
  Result<MenuNodePtr> node_of(const json& value, const bridge::InvokeCall& call, std::string_view command,
                              std::string_view key) {
    // The order of the tests matters: value[1] may be looked at once the value is known to be an
    // array of two. [7, "Check"] passes; [7] and {"rid": 7} are refused with the message below.
    if (!value.is_array() || value.size() != 2 || !value[1].is_string()) {
      return invalid(key, command, "expected a menu item as [rid, kind]");
    }
    auto rid = args::u32_of(value[0], command, key);
    if (!rid) return rid.failure();
    return checked_node(call, *rid, value[1].get<std::string>());
  }

  // The rid is looked up for the calling web view, then the kind the page claims is compared with
  // the node's own. A page that names a Submenu's rid as "Menu" is refused here, so the commands
  // can rely on the node's kind being the one the page meant.
  Result<MenuNodePtr> checked_node(const bridge::InvokeCall& call, Rid rid, const std::string& kind_name) {
    auto node = resources_.menu_node(call.webview_label, rid);
    if (!node) return node.failure();
    if (menu_kind_name((*node)->kind) != kind_name) return Failure{menu_errors::kind_mismatch(rid, kind_name)};
    return node;
  }

  // The node a command acts on: {rid, kind}.
  Result<MenuNodePtr> target(const bridge::InvokeCall& call, std::string_view command) {
    // The rid is read before the kind, so a call lacking both is refused for its rid.
    auto rid = args::required_u32(call, command, "rid");
    if (!rid) return rid.failure();
    auto kind = args::required_string(call, command, "kind");
    if (!kind) return kind.failure();
    return checked_node(call, *rid, *kind);
  }

  // Resolves the whole list before anything is edited: the first bad entry fails the call, and
  // insert() has then changed nothing. Order and repeats are kept, and an empty array gives an
  // empty list.
  Result<std::vector<MenuNodePtr>> item_list(const bridge::InvokeCall& call, std::string_view command) {
    auto value = args::required_value(call, command, "items");
    if (!value) return value.failure();
    if (!value->is_array()) return args::wrong_type("items", command, *value, args::kSequence);
    std::vector<MenuNodePtr> items;
    for (const auto& element : *value) {
      auto node = node_of(element, call, command, "items");
      if (!node) return node.failure();
      items.push_back(*node);
    }
    return items;
  }

  // The form in which existing nodes go back to the page: the rid is the one for the calling web
  // view, and rid and kind together are what node_of and target expect when the page names the
  // node again.
  json triple(const bridge::InvokeCall& call, const MenuNodePtr& node) {
    return json::array({resources_.rid_for(call.webview_label, node), menu_kind_name(node->kind), node->id});
  }

  // An icon given by id is there at once; one given as a path or bytes is decoded on the task
  // runtime, and `land` runs on the main thread with it, to give the call's answer. A web view
  // that went away or replaced its document meanwhile gets no answer; what the call made goes
  // with the work, the icon's pixels and their count against the web view's images with it.
  void after_decode(const std::string& label, EncodedImage encoded, const bridge::Responder& respond,
                    std::function<Result<json>(ImagePtr)> land) {
    // Read now, while the calling document is current. Read after the decode, it would already be
    // the number of a document that had replaced the caller's, and the comparison below could not
    // tell them apart.
    const auto generation = resources_.generation(label);
    // Holding `self` keeps the facility alive until the work is done; the `land` functions rely on
    // this, as they capture a plain `this`. The lambda is mutable so that its captures can be
    // moved onward.
    base::spawn_task([self = shared_from_this(), label, generation, encoded = std::move(encoded), respond,
                      land = std::move(land)]() mutable {
      // The decode runs here, off the main thread, and yields either an image or an error. It uses
      // the label, so it has to come before the label is moved into the next closure.
      auto icon = decode_encoded(std::move(encoded), label, self->resources_, self->native_);
      // Bound before `self` is moved into the closure below, since the moved-from pointer can no
      // longer be used to reach it.
      auto& native = self->native_;
      native.post_to_main([self = std::move(self), label = std::move(label), generation, icon = std::move(icon),
                           respond = std::move(respond), land = std::move(land)] {
        // Tested before `land` runs, so for a replaced document a new node gets no rid and an
        // existing node keeps its icon.
        if (self->resources_.generation(label) != generation) return;
        // A failed decode skips `land` altogether. For set_icon its ticket then never lands, so an
        // earlier call still decoding can: if ticket 2 fails, ticket 1 is still above the last
        // landed 0 and its icon is shown.
        respond(icon ? reply_of(land(*icon)) : bridge::InvokeReply::error_message(icon.error()));
      });
    });
  }

  // Answers at once for a refusal or a node that is complete, and after the decode otherwise. The
  // node gets its rid only when it is complete, so a failed decode leaves nothing in the resource
  // table.
  void create(bridge::InvokeCall& call, std::string_view command, const bridge::Responder& respond) {
    std::optional<EncodedImage> encoded_icon;
    auto node = create_node(call, command, encoded_icon);
    if (!node) return respond(reply_of(node.failure()));
    if (!encoded_icon) return respond(bridge::InvokeReply::ok(held(call.webview_label, *node)));
    // The closure's own pointer to the node is what keeps it alive during the decode, as the
    // resource table does not hold it yet.
    after_decode(call.webview_label, std::move(*encoded_icon), respond,
                 [this, label = call.webview_label, node = *node](ImagePtr icon) -> Result<json> {
                   // Set without a ticket or a change report: the node has no rid yet, so no call
                   // can have set another icon or put it in a menu. A later set_icon takes ticket
                   // 1, which lands over the initial 0.
                   node->icon = std::move(icon);
                   return held(label, node);
                 });
  }

  // Puts the node in the web view's resources and answers [rid, id], which is what `new` returns
  // to the page.
  json held(const std::string& label, const MenuNodePtr& node) {
    return json::array({resources_.add(label, node), node->id});
  }

  // The node `new` makes, but for an icon given as a path or bytes: that is left in `encoded_icon`.
  Result<MenuNodePtr> create_node(bridge::InvokeCall& call, std::string_view command,
                                  std::optional<EncodedImage>& encoded_icon) {
    // Arguments are checked in the order kind, options, handler, and the first one at fault
    // decides the error. Nothing is stored before all have passed.
    auto kind_name = args::required_string(call, command, "kind");
    if (!kind_name) return kind_name.failure();
    const auto kind = menu_kind_named(*kind_name);
    if (!kind) {
      return invalid("kind", command, "unknown variant `" + *kind_name +
                                          "`, expected one of `Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`");
    }
    auto options_value = args::optional_value(call, command, "options");
    if (!options_value) return options_value.failure();
    // Left-out options count as an empty map, so the option reader below has one shape to deal
    // with.
    const json options = options_value->value_or(json::object());
    if (!options.is_object()) return args::wrong_type("options", command, options, "a map");
    auto channel = bridge::channel_argument(call, command, "handler");
    if (!channel) return channel.failure();

    // The readers refer to this call's locals and arguments, so they are good only during the
    // menu_node_from_options call below and must not be kept in the node.
    const MenuOptionReaders readers{
        [&](const json& item) { return node_of(item, call, command, "items"); },
        [&](const json& icon) -> Result<ImagePtr> {
          auto argument = image_argument(icon, call.webview_label, resources_, command, "icon");
          if (!argument) return argument.failure();
          // An image that is already there goes straight into the node, and `encoded_icon` stays
          // empty, which tells create() that it can answer at once.
          if (auto* image = std::get_if<ImagePtr>(&*argument)) return *image;
          encoded_icon = std::get<EncodedImage>(std::move(*argument));
          // A null icon is a success here: the node is built without one, and create() fills it in
          // after decoding what was left in `encoded_icon`.
          return ImagePtr{};
        },
        [this] { return next_id(); },
    };
    auto read = menu_node_from_options(*kind, options, command, readers);
    if (!read) return read.failure();
    const MenuNodePtr node = *read;
    const auto label = call.webview_label;
    // The handler is stamped with the document's generation as it is now, which is what lets
    // activate() tell whether the document that made the item is still shown. The label is copied
    // into the script function because that function runs after the call is over.
    node->handler = MenuNode::Handler{
        bridge::ChannelSender(*channel, channels_, bridge::parked_for(call), [this, label](std::string script) {
          host_.evaluate_script(label, std::move(script));
        }),
        label, resources_.generation(label)};
    return node;
  }

  // Only the top of the tree is added to the resources here; the page reaches the nodes below
  // through `items` and `get`, whose triples carry their rids.
  Result<json> create_default(bridge::InvokeCall& call, std::string_view) {
    auto menu = default_menu(app_name_, [this] { return next_id(); });
    return json::array({resources_.add(call.webview_label, menu), menu->id});
  }

  // Serves append, prepend and insert, which differ only in the position: for a menu of three
  // children, append uses 3, prepend 0, and insert the page's own number.
  Result<json> insert(bridge::InvokeCall& call, std::string_view command) {
    auto menu = target(call, command);
    if (!menu) return menu.failure();
    auto items = item_list(call, command);
    if (!items) return items.failure();
    std::uint64_t position = 0;
    if (command == "append") {
      // For a node that is no container this is 0, and insert_items then refuses the edit.
      position = (*menu)->children.size();
    } else if (command == "insert") {
      auto at = args::required_u32(call, command, "position");
      if (!at) return at.failure();
      position = *at;
    }
    // The model is edited first and reported only on success, so the native menus are not told of
    // a refused edit. Two items put at position 3 are reported as one change with position 3 and
    // count 2.
    if (auto inserted = insert_items(**menu, position, *items); !inserted) return inserted.failure();
    native_.menu_changed({MenuChange::What::Inserted, *menu, position, items->size(), nullptr});
    return json();
  }

  Result<json> remove(bridge::InvokeCall& call, std::string_view command) {
    auto menu = target(call, command);
    if (!menu) return menu.failure();
    auto value = args::required_value(call, command, "item");
    if (!value) return value.failure();
    auto item = node_of(*value, call, command, "item");
    if (!item) return item.failure();
    // The first drawing of the item is the one that goes.
    const auto& children = (*menu)->children;
    // The position must be found before the removal, as the child list no longer tells it
    // afterwards. With children A, B, A, removing A gives 0. For an item that is not a child this
    // is the list's length, but remove_item then fails and the number goes unused.
    const auto position = static_cast<std::uint64_t>(std::find(children.begin(), children.end(), *item) - children.begin());
    if (auto removed = remove_item(**menu, *item); !removed) return removed.failure();
    native_.menu_changed({MenuChange::What::Removed, *menu, position, 0, *item});
    return json();
  }

  Result<json> remove_at(bridge::InvokeCall& call, std::string_view command) {
    auto menu = target(call, command);
    if (!menu) return menu.failure();
    auto position = args::required_u32(call, command, "position");
    if (!position) return position.failure();
    auto removed = remove_item_at(**menu, *position);
    if (!removed) return removed.failure();
    // A position past the end is no error: the call succeeds with null, and no change is reported.
    if (!*removed) return json();
    native_.menu_changed({MenuChange::What::Removed, *menu, *position, 0, *removed});
    return triple(call, *removed);
  }

  // Lists the direct children in order; an item standing twice in the menu appears twice.
  Result<json> items(bridge::InvokeCall& call, std::string_view command) {
    auto menu = target(call, command);
    if (!menu) return menu.failure();
    if (!(*menu)->is_container()) return Failure{menu_errors::not_a_container(menu_kind_name((*menu)->kind))};
    json all = json::array();
    for (const auto& child : (*menu)->children) all.push_back(triple(call, child));
    return all;
  }

  Result<json> get(bridge::InvokeCall& call, std::string_view command) {
    auto menu = target(call, command);
    if (!menu) return menu.failure();
    auto id = args::required_string(call, command, "id");
    if (!id) return id.failure();
    if (!(*menu)->is_container()) return Failure{menu_errors::not_a_container(menu_kind_name((*menu)->kind))};
    // The search covers the levels below the menu but not the menu itself; an id found nowhere
    // answers null.
    const auto found = find_by_id(**menu, *id);
    return found ? triple(call, found) : json();
  }

  // The node, if its kind has the property.
  Result<MenuNodePtr> with(bridge::InvokeCall& call, std::string_view command, std::string_view property,
                           std::initializer_list<MenuKind> kinds) {
    // The node is resolved first, so a wrong rid or kind is reported as such before the question
    // of whether the kind has the property.
    auto node = target(call, command);
    if (!node) return node;
    for (const auto kind : kinds) {
      if ((*node)->kind == kind) return node;
    }
    return Failure{menu_errors::lacks(menu_kind_name((*node)->kind), property)};
  }

  // A top-level Menu is the one kind without a text.
  static constexpr std::initializer_list<MenuKind> kTexted = {MenuKind::Submenu, MenuKind::Item, MenuKind::Check,
                                                              MenuKind::Icon, MenuKind::Predefined};
  // A predefined item has a text that can be set, but no enabled state for the page to read or
  // change.
  static constexpr std::initializer_list<MenuKind> kEnabled = {MenuKind::Submenu, MenuKind::Item, MenuKind::Check,
                                                               MenuKind::Icon};
  static constexpr std::initializer_list<MenuKind> kAccelerated = {MenuKind::Item, MenuKind::Check, MenuKind::Icon};

  // The plain properties a page reads and sets by a pair of commands: the kinds that have one,
  // its words in a refusal, the setter's argument, and the node's field that holds it.
  struct Property {
    const char* getter;
    const char* setter;
    std::string_view described;
    const char* argument;
    // Copying an initializer_list copies a view, not the kinds, so the list given here must live
    // as long as the row; the static lists above do.
    std::initializer_list<MenuKind> kinds;
    // The alternative held also decides how set_property reads the argument: as a string for a
    // string field, as a boolean for the other.
    std::variant<std::string MenuNode::*, bool MenuNode::*> field;
    // Tells the native menus which edit to make after the setter has run.
    MenuChange::What change;
  };
  static constexpr std::initializer_list<MenuKind> kCheckable = {MenuKind::Check};
  static inline const std::array<Property, 3> kProperties{{
      {"text", "set_text", "text", "text", kTexted, &MenuNode::text, MenuChange::What::Text},
      {"is_enabled", "set_enabled", "enabled state", "enabled", kEnabled, &MenuNode::enabled, MenuChange::What::Enabled},
      {"is_checked", "set_checked", "checked state", "checked", kCheckable, &MenuNode::checked,
       MenuChange::What::Checked},
  }};

  Result<json> get_property(const Property& property, bridge::InvokeCall& call, std::string_view command) {
    auto node = with(call, command, property.described, property.kinds);
    if (!node) return node.failure();
    // The visitor receives a pointer to a member and applies it to the node, so the `text` row
    // answers a JSON string and the `is_enabled` row a JSON boolean.
    return std::visit([&](auto field) { return json((**node).*field); }, property.field);
  }

  // The kind is checked before the argument: set_checked on a plain MenuItem is refused for
  // lacking a checked state, whatever value came with it. The field is written only after the
  // value has been read successfully.
  Result<json> set_property(const Property& property, bridge::InvokeCall& call, std::string_view command) {
    auto node = with(call, command, property.described, property.kinds);
    if (!node) return node.failure();
    if (const auto* text = std::get_if<std::string MenuNode::*>(&property.field)) {
      auto value = args::required_string(call, command, property.argument);
      if (!value) return value.failure();
      (**node).*(*text) = *value;
      (*node)->default_text = false;  // the page's own text, shown as given from now on
    } else {
      auto value = args::required_bool(call, command, property.argument);
      if (!value) return value.failure();
      (**node).*std::get<bool MenuNode::*>(property.field) = *value;
    }
    // Reported even when the new value equals the old one.
    native_.menu_changed({property.change, *node, 0, 0, nullptr});
    return json();
  }

  Result<json> set_accelerator(bridge::InvokeCall& call, std::string_view command) {
    auto node = with(call, command, "accelerator", kAccelerated);
    if (!node) return node.failure();
    auto text = args::optional_string(call, command, "accelerator");
    if (!text) return text.failure();
    std::optional<Accelerator> accelerator;
    // With no accelerator given, the empty value is stored and the item loses the one it had. A
    // text that does not parse returns before the assignment, so the old accelerator stays.
    if (*text) {
      auto parsed = parse_accelerator(**text);
      if (!parsed) return parsed.failure();
      accelerator = *parsed;
    }
    (*node)->accelerator = accelerator;
    native_.menu_changed({MenuChange::What::Accelerator, *node, 0, 0, nullptr});
    return json();
  }

  // The icon the page set last is the one shown, whichever decode ends first (see IconCalls).
  // The node is the one named when the call was made: an item removed or closed before its
  // icon's decode ends still takes it, as it would have had the calls been answered in turn.
  void set_icon(bridge::InvokeCall& call, std::string_view command, const bridge::Responder& respond) {
    auto node = with(call, command, "icon", {MenuKind::Icon});
    if (!node) return respond(reply_of(node.failure()));
    auto value = args::optional_value(call, command, "icon");
    if (!value) return respond(reply_of(value.failure()));
    // Stays empty when the page gives no icon, which means that the item's icon is to be removed.
    std::optional<ImageArgument> argument;
    if (*value) {
      auto read = image_argument(**value, call.webview_label, resources_, command, "icon");
      if (!read) return respond(reply_of(read.failure()));
      argument = std::move(*read);
    }
    // Taken after the arguments have been read, so a refused call uses no ticket, and before any
    // decode starts, so the numbers follow the order of the calls rather than that of the decodes.
    const auto ticket = (*node)->icon_calls.take();
    auto* encoded = argument ? std::get_if<EncodedImage>(&*argument) : nullptr;
    if (!encoded) {
      // Removing an icon goes by ticket too. If call 1 gives a path and call 2 removes the icon,
      // ticket 2 lands at once, and when the decode for ticket 1 ends it is dropped, so the item
      // stays without an icon.
      land_icon(*node, ticket, argument ? std::get<ImagePtr>(*argument) : nullptr);
      return respond(bridge::InvokeReply::ok(json()));
    }
    // `encoded` points into the local `argument`, so its contents are moved out before this
    // function returns. The closure has its own pointer to the node, which stays alive until the
    // icon lands.
    after_decode(call.webview_label, std::move(*encoded), respond, [this, node = *node, ticket](ImagePtr icon) -> Result<json> {
      // The call succeeds with null even if a later call's icon has landed and this one is
      // dropped.
      land_icon(node, ticket, std::move(icon));
      return json();
    });
  }

  // The one place where set_icon changes a node: an overtaken icon leaves both node and widgets
  // alone, and a null icon that lands clears the old one.
  void land_icon(const MenuNodePtr& node, std::uint64_t ticket, ImagePtr icon) {
    if (!node->icon_calls.lands(ticket)) return;
    node->icon = std::move(icon);
    native_.menu_changed({MenuChange::What::Icon, node, 0, 0, nullptr});
  }

  // Without a "window" argument the command acts on the window the call came from.
  Result<std::string> window_arg(const bridge::InvokeCall& call, std::string_view command) {
    auto label = args::optional_string(call, command, "window");
    if (!label) return label.failure();
    return label->value_or(call.window_label);
  }

  Result<json> popup(bridge::InvokeCall& call, std::string_view command) {
    auto menu = target(call, command);
    if (!menu) return menu.failure();
    if (!(*menu)->is_container()) return Failure{menu_errors::not_a_container(menu_kind_name((*menu)->kind))};
    auto window = window_arg(call, command);
    if (!window) return window.failure();
    auto at_value = args::optional_value(call, command, "at");
    if (!at_value) return at_value.failure();
    // Stays empty when the page gives no position, and is passed on to the native host that way.
    std::optional<PopupAt> at;
    if (*at_value) {
      const json& value = **at_value;
      const bool physical = value.is_object() && value.contains("Physical");
      // Exactly one key is accepted, so an object with both Physical and Logical is refused. Each
      // key is tested before it is indexed, because indexing a const JSON object by a missing key
      // is undefined.
      const json* position = value.is_object() && value.size() == 1
                                 ? (physical ? &value["Physical"] : value.contains("Logical") ? &value["Logical"] : nullptr)
                                 : nullptr;
      if (!position || !position->is_object() || !position->contains("x") || !position->contains("y") ||
          !(*position)["x"].is_number() || !(*position)["y"].is_number()) {
        return invalid("at", command, "expected {Logical: {x, y}} or {Physical: {x, y}}");
      }
      // {"Logical": {"x": 10, "y": 20}} becomes 10, 20 with the flag false; under "Physical" the
      // same numbers carry true. No conversion between the two is done here.
      at = PopupAt{(*position)["x"].get<double>(), (*position)["y"].get<double>(), physical};
    }
    if (auto shown = native_.popup_menu(*window, *menu, at); !shown) return shown.failure();
    return json();
  }

  // Answers null when there was no menu before.
  Result<json> previous_menu(const bridge::InvokeCall& call, const MenuNodePtr& previous) {
    return previous ? triple(call, previous) : json();
  }

  // There is no application-wide menu bar on this desktop (GTK 3 has no global menu here): the
  // app menu becomes the menu bar of every window.
  Result<json> set_as_app_menu(bridge::InvokeCall& call, std::string_view command) {
    auto menu = target(call, command);
    if (!menu) return menu.failure();
    // target() has only confirmed that the page named the node's kind rightly; a Submenu named as
    // "Submenu" gets through it and is stopped here.
    if ((*menu)->kind != MenuKind::Menu) return Failure{menu_errors::kind_mismatch(call_rid(call), "Menu")};
    auto previous = app_menu_;
    for (const auto& label : host_.window_labels()) {
      if (auto shown = native_.set_window_menu(label, *menu); !shown) return shown.failure();
    }
    // Replaced only after every window listed has taken the menu, so after a failure the next call
    // still answers the former app menu as the previous one.
    app_menu_ = *menu;
    return previous_menu(call, previous);
  }

  Result<json> set_as_window_menu(bridge::InvokeCall& call, std::string_view command) {
    auto menu = target(call, command);
    if (!menu) return menu.failure();
    if ((*menu)->kind != MenuKind::Menu) return Failure{menu_errors::kind_mismatch(call_rid(call), "Menu")};
    auto window = window_arg(call, command);
    if (!window) return window.failure();
    // Must be asked before the new menu is set, or the answer would name the new menu as the
    // previous one.
    auto previous = native_.window_menu(*window);
    if (auto shown = native_.set_window_menu(*window, *menu); !shown) return shown.failure();
    return previous_menu(call, previous);
  }

  // The node is still resolved, so a wrong rid or kind fails here as it does for the other
  // commands.
  Result<json> nsapp_only(bridge::InvokeCall& call, std::string_view command) {
    auto menu = target(call, command);
    if (!menu) return menu.failure();
    return json();
  }

  // Called after target() has succeeded, so the call is known to have a "rid"; it serves to name
  // that rid in a refusal.
  static Rid call_rid(const bridge::InvokeCall& call) {
    return std::get<json>(call.body).value("rid", Rid{0});
  }

  ShellHost& host_;
  NativeHost& native_;
  ResourceTable& resources_;
  // Shared with the channel sender of each node that create_node makes.
  std::shared_ptr<bridge::ChannelDataQueue> channels_;
  std::string app_name_;
  std::atomic<std::uint64_t> ids_{0};
  // Null until set_as_app_menu first succeeds. Being an owning pointer, it keeps that menu alive
  // while it is the app menu.
  MenuNodePtr app_menu_;
};

}  // namespace

// The functions stored in the plugin own the facility, and the facility holds no pointer back to
// the plugin, so releasing the plugin frees both once no decode is still under way.
bridge::PluginPtr make_menu_plugin(const CoreServices& services) {
  auto plugin = std::make_shared<MenuPlugin>();
  MenuFacility::install(std::make_shared<MenuFacility>(services), *plugin);
  return plugin;
}

}  // namespace quendal::shell

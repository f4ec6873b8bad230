/*
 * Keeps the controls in a map by name and their names in a vector in the order they were added, so
 * lookups go by name while Names() replays the creation order. Looking up an unknown name throws
 * std::logic_error, and so does adding a name a second time.
 */
#include "ViewState.h"

#include <stdexcept>

namespace setup {

TControl& TViewState::Add(const std::string& name, TControlKind kind, const std::string& parent,
                          const std::string& caption) {
  // try_emplace creates the entry only for a new name; the fields are filled in only once the name
  // is known to be fresh.
  auto [it, fresh] = controls_.try_emplace(name);
  if (!fresh) throw std::logic_error("control added twice: " + name);
  order_.push_back(name);
  it->second.Kind = kind;
  it->second.Parent = parent;
  it->second.Caption = caption;
  return it->second;
}

TControl& TViewState::operator[](const std::string& name) {
  auto it = controls_.find(name);
  if (it == controls_.end()) throw std::logic_error("no control " + name);
  return it->second;
}

const TControl& TViewState::operator[](const std::string& name) const {
  auto it = controls_.find(name);
  if (it == controls_.end()) throw std::logic_error("no control " + name);
  return it->second;
}

// Walks up the Parent links, so a hidden group hides everything under it; a Parent name that was
// never added throws from operator[].
bool TViewState::Shows(const std::string& name) const {
  const TControl* c = &(*this)[name];
  while (true) {
    if (!c->Visible) return false;
    if (c->Parent.empty()) return true;
    c = &(*this)[c->Parent];
  }
}

}  // namespace setup

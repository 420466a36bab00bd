/*
 * Produces the sorted list of widget draws for a hierarchy. Visible widgets are grouped by panel,
 * the panels are sorted, each widget is given a render queue number, and the calls are then sorted
 * by that number. The first queue and call count are written back to each panel on the way, and
 * panel effects are told only after all panels have theirs.
 */
#include "host/ui/ui_draw_list.h"

#include <algorithm>
#include <map>

#include "host/ui/ui_panel.h"
#include "host/ui/ui_widget.h"

namespace host::ui {

namespace {

struct PanelEntry {
  UIPanel* panel = nullptr;
  std::vector<UIWidget*> widgets;
  bool clipped = false;
  Rect clip;
};

// The world clip of a panel: its own region cut by every clipping panel
// above it; false when none clips.
bool ClipOf(UIPanel* panel, Rect& out) {
  bool any = false;
  for (const GameObject* o = panel->gameObject(); o; o = o->transform().parent()) {
    auto* p = o->GetComponent<UIPanel>();
    if (!p || !p->hasClipping()) continue;
    const Rect r = BoundsOf(p->worldClipCorners());
    // The first region is copied, not intersected, because the caller passes an empty rectangle
    // and any intersection with it would stay empty.
    out = any ? out.Intersect(r) : r;
    any = true;
  }
  return any;
}

}  // namespace

std::vector<UIDrawCall> UIDrawListBuilder::Build(GameObject& root) {
  // Walk the active hierarchy in order (parents before children).
  std::vector<GameObject*> objects;
  if (root.activeInHierarchy()) objects.push_back(&root);
  for (size_t i = 0; i < objects.size(); ++i)
    for (GameObject* child : objects[i]->transform().children())
      if (child->activeInHierarchy()) objects.push_back(child);

  std::map<UIPanel*, PanelEntry> panels;
  for (GameObject* o : objects) {
    if (auto* p = o->GetComponent<UIPanel>()) {
      // Entered even if it turns out to have no widgets, so the panel still gets a first queue and
      // its effects are still told.
      panels[p].panel = p;
      p->firstQueue_ = 0;
      p->drawCalls_ = 0;
    }
    for (const auto& c : o->components()) {
      if (!c->Is<UIWidget>()) continue;
      auto* w = static_cast<UIWidget*>(c.get());
      if (!w->isActiveAndEnabled()) continue;
      // Called before the tests below, so they see whatever it changes.
      w->Prepare();
      if (!w->HasContent() || w->width <= 0 || w->height <= 0) continue;
      if (w->finalAlpha() <= 0.001f) continue;
      UIPanel* p = UIPanel::Find(*o);
      if (p && !p->isActiveAndEnabled()) continue;
      // The null key gathers the widgets that have no panel.
      panels[p].panel = p;
      panels[p].widgets.push_back(w);
    }
  }

  std::vector<PanelEntry*> order;
  for (auto& [p, e] : panels) {
    if (p) e.clipped = ClipOf(p, e.clip);
    order.push_back(&e);
  }
  // Panels by depth; the implicit panel first among its depth; then creation.
  std::sort(order.begin(), order.end(), [](const PanelEntry* a, const PanelEntry* b) {
    const int da = a->panel ? a->panel->depth : 0, db = b->panel ? b->panel->depth : 0;
    if (da != db) return da < db;
    // The map is ordered by pointer, which can differ between runs, so instance IDs settle equal
    // depths.
    const int ia = a->panel ? a->panel->GetInstanceID() : -1, ib = b->panel ? b->panel->GetInstanceID() : -1;
    if ((ia < 0) != (ib < 0)) return ia < 0;
    return ia < ib;
  });

  struct Ordered {
    UIDrawCall call;
    size_t panelIndex;
    size_t widgetIndex;
  };
  std::vector<Ordered> calls;
  int next = UIPanel::kFirstRenderQueue;
  for (size_t pi = 0; pi < order.size(); ++pi) {
    PanelEntry& e = *order[pi];
    std::stable_sort(e.widgets.begin(), e.widgets.end(), [](const UIWidget* a, const UIWidget* b) {
      if (a->depth != b->depth) return a->depth < b->depth;
      return a->GetInstanceID() < b->GetInstanceID();
    });
    const UIPanel::RenderQueue mode = e.panel ? e.panel->renderQueue : UIPanel::RenderQueue::Automatic;
    // Any mode but Automatic comes from a real panel, so e.panel is not null in the second branch.
    const int start = mode == UIPanel::RenderQueue::Automatic ? next : e.panel->startingRenderQueue;
    for (size_t wi = 0; wi < e.widgets.size(); ++wi) {
      // From a start of 100, three widgets get 100, 101 and 102, or 100 each in Explicit mode,
      // where the indexes kept beside the call decide their order.
      const int queue = mode == UIPanel::RenderQueue::Explicit ? start : start + static_cast<int>(wi);
      calls.push_back({{e.widgets[wi], e.panel, queue, e.clipped, e.clip}, pi, wi});
    }
    const int count = static_cast<int>(e.widgets.size());
    if (e.panel) {
      e.panel->firstQueue_ = start;
      e.panel->drawCalls_ = count;
    }
    // An Explicit panel takes up one queue if it draws anything. The running number never moves
    // back: at 105, a panel with its own start of 50 and three widgets leaves it at 105, while one
    // starting at 200 moves it to 203.
    const int end = mode == UIPanel::RenderQueue::Explicit ? start + (count > 0 ? 1 : 0) : start + count;
    if (mode == UIPanel::RenderQueue::Automatic) next = end;
    else next = std::max(next, end);
  }
  // Needed because a panel with its own start can land before panels handled earlier.
  std::stable_sort(calls.begin(), calls.end(), [](const Ordered& a, const Ordered& b) {
    if (a.call.renderQueue != b.call.renderQueue) return a.call.renderQueue < b.call.renderQueue;
    if (a.panelIndex != b.panelIndex) return a.panelIndex < b.panelIndex;
    return a.widgetIndex < b.widgetIndex;
  });
  // Effects follow the queues just given to their panels.
  for (const PanelEntry* e : order)
    if (e->panel)
      for (Component* c : e->panel->effects())
        if (auto* effect = dynamic_cast<UIPanelEffect*>(c)) effect->OnPanelDrawCalls(*e->panel);
  std::vector<UIDrawCall> out;
  out.reserve(calls.size());
  for (auto& c : calls) out.push_back(c.call);
  return out;
}

}  // namespace host::ui

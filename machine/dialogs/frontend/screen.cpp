/*
 * Carries a dialog's values from the symbol store to the screen and back. ReadControls builds one
 * state per control; the caller keeps that first reading as "shown" and edits a copy,
 * SettleControls undoes edits to greyed rows and recomputes totals, and WriteControls compares the
 * two and assigns what the event should store. States are paired by index throughout, so both
 * vectors must keep the request's order. The remaining functions turn states and requests into
 * text: rows, single values, a plain body and button labels with hot keys.
 */
#include "screen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "dialogs/event_words.h"

namespace qx7::dialogs {

namespace {

// Items count from 1, and 0 or less also means the first. A missing symbol name or an item past
// the end gives an empty string, which callers treat as "nothing to show".
std::string ItemOf(const SymbolStore& symbols, const std::string& name, int item) {
  if (name.empty()) return {};
  std::vector<std::string> items = symbols.Items(name);
  size_t index = item <= 0 ? 0 : static_cast<size_t>(item - 1);
  return index < items.size() ? items[index] : std::string();
}

double SizeValue(const std::string& text) { return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr); }

// A figure that follows a check list is the sum of the sizes of its checked rows, as the
// setup adds them up (each size text read as a number); without rows it stays as given.
void FollowTotal(ControlState& figure, const std::vector<ControlState>& states) {
  // totalOf is a zero-based index into the states; a negative one means the figure follows no
  // list. Rows ON, OFF, ON with sizes 1.5, 2.0 and 0.5 give "2.0".
  int of = figure.control.totalOf;
  if (figure.control.kind != DialogControl::Kind::kFigure || of < 0 || static_cast<size_t>(of) >= states.size()) return;
  const ControlState& rows = states[static_cast<size_t>(of)];
  if (rows.values.empty()) return;
  double total = 0;
  for (size_t i = 0; i < rows.values.size() && i < rows.sizes.size(); ++i)
    if (rows.values[i] == "ON") total += SizeValue(rows.sizes[i]);
  figure.values = {FormatSize(total)};
  // A figure whose own symbol was empty has been hidden by ReadControls; with a total it has
  // something to show.
  figure.shown = true;
}

}  // namespace

// One decimal is kept, so 12.34 becomes "12.3". Totals pass through here as text and are parsed
// again when they are summed further.
std::string FormatSize(double megabytes) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%3.1f", megabytes);
  return buffer;
}

std::vector<ControlState> ReadControls(const DialogRequest& request, const SymbolStore& symbols) {
  std::vector<ControlState> states;
  for (const auto& c : request.controls) {
    ControlState s;
    s.control = c;
    // WriteControls needs this later to tell an unset symbol from one that holds an empty value.
    s.existed = symbols.Exists(c.symbol);
    s.caption = c.caption;
    if (!c.captionFrom.symbol.empty()) {
      s.caption = ItemOf(symbols, c.captionFrom.symbol, c.captionFrom.item);
      if (s.caption.empty()) s.shown = false;
    }
    if (!c.showIf.empty() && ItemOf(symbols, c.showIf, 0) != c.showIfValue) s.shown = false;
    switch (c.kind) {
      case DialogControl::Kind::kRadio: {
        s.labels = c.labels;
        for (const auto& l : c.optionLabels) s.labels.push_back(ItemOf(symbols, l.symbol, l.item));
        // Padded with empty strings so that sizes and labels share their indexes.
        for (size_t i = 0; i < s.labels.size(); ++i)
          s.sizes.push_back(i < c.sizes.size() ? ItemOf(symbols, c.sizes[i].symbol, c.sizes[i].item) : "");
        std::string v = ItemOf(symbols, c.symbol, c.item);
        // An empty selection shows as option "1" only when the control declares no values of its
        // own.
        s.values = {v.empty() && c.values.empty() ? "1" : v};
        break;
      }
      case DialogControl::Kind::kChecks: {
        std::vector<std::string> items = symbols.Items(c.symbol);
        // A positive row count caps the list: with rows 3 and five items only the first three are
        // shown, and WriteControls leaves the other two in place.
        size_t n = c.rows > 0 ? std::min(items.size(), static_cast<size_t>(c.rows)) : items.size();
        s.values.assign(items.begin(), items.begin() + static_cast<long>(n));
        std::vector<std::string> names = c.labelSymbol.empty() ? c.labels : symbols.Items(c.labelSymbol);
        std::vector<std::string> descriptions = symbols.Items(c.descriptionSymbol);
        // Holds row numbers counted from 1, both from the symbol and from fixedRows, hence the i +
        // 1 in the lookup below.
        std::set<int> greyed;
        for (const auto& g : symbols.Items(c.greyedSymbol)) greyed.insert(std::atoi(g.c_str()));
        if (!c.fixedIf.empty() && ItemOf(symbols, c.fixedIf, 0) == c.fixedIfValue)
          greyed.insert(c.fixedRows.begin(), c.fixedRows.end());
        for (size_t i = 0; i < n; ++i) {
          // A row without a name is labelled with its number, so it can still be told apart.
          s.labels.push_back(i < names.size() && !names[i].empty() ? names[i] : std::to_string(i + 1));
          if (i < c.altLabelIf.size() && i < c.altLabels.size() && !c.altLabelIf[i].symbol.empty() &&
              ItemOf(symbols, c.altLabelIf[i].symbol, c.altLabelIf[i].item) == "1")
            s.labels.back() = c.altLabels[i];
          s.sizes.push_back(i < c.sizes.size() ? ItemOf(symbols, c.sizes[i].symbol, c.sizes[i].item) : "");
          s.greyed.push_back(greyed.count(static_cast<int>(i + 1)) != 0);
          s.descriptions.push_back(i < descriptions.size() ? descriptions[i] : "");
        }
        // A row here may stand for a whole other check list: its size becomes the sum of that
        // list's checked items, looking at no more than the first sum.count. Unlike the greyed
        // numbers, sum.row counts from 0. When the other list is empty the row keeps the size read
        // above.
        for (const auto& sum : c.checkedSums) {
          std::vector<std::string> checks = symbols.Items(sum.checks), sizes = symbols.Items(sum.sizes);
          if (checks.empty() || sum.row < 0 || static_cast<size_t>(sum.row) >= s.sizes.size()) continue;
          double total = 0;
          for (size_t i = 0; i < checks.size() && i < sizes.size() && static_cast<int>(i) < sum.count; ++i)
            if (checks[i] == "ON") total += SizeValue(sizes[i]);
          s.sizes[static_cast<size_t>(sum.row)] = FormatSize(total);
        }
        break;
      }
      case DialogControl::Kind::kEntry:
        s.caption = !c.caption.empty() ? c.caption : !c.labels.empty() ? c.labels[0] : c.symbol + ":";
        s.values = {ItemOf(symbols, c.symbol, c.item)};
        s.readOnly = !c.readOnlySymbol.empty() && ItemOf(symbols, c.readOnlySymbol, 0) == "TRUE";
        break;
      case DialogControl::Kind::kText:
        // A numbered item or a value with word translations is read as one item; otherwise the
        // whole list is joined, one item a line.
        if (c.item > 0 || !c.valueWords.empty()) {
          s.values = {ItemOf(symbols, c.symbol, c.item)};
          if (c.item > 0 && s.values[0].empty()) s.shown = false;  // an empty line of a list says nothing
        } else {
          std::string joined;
          std::vector<std::string> items = symbols.Items(c.symbol);
          for (size_t i = 0; i < items.size(); ++i) joined += (i ? "\n" : "") + items[i];
          s.values = {joined};
        }
        break;
      case DialogControl::Kind::kFigure:
        s.values = {ItemOf(symbols, c.symbol, c.item)};
        if (s.values[0].empty()) s.shown = false;
        break;
      case DialogControl::Kind::kTopics: {
        s.labels = symbols.Items(c.symbol);
        std::vector<std::string> descriptions = symbols.Items(c.descriptionSymbol);
        for (size_t i = 0; i < s.labels.size(); ++i) s.descriptions.push_back(i < descriptions.size() ? descriptions[i] : "");
        // The selection starts at the first topic with a label, passing over blank ones.
        for (size_t i = 0; i < s.labels.size(); ++i)
          if (!s.labels[i].empty()) {
            s.current = static_cast<int>(i);
            break;
          }
        // A description window opens at the topic its help page chose.
        if (!c.startSymbol.empty()) {
          // The symbol counts from 1. Text that is no number reads as 0 and, like a number past
          // the end, leaves the choice made above.
          int n = std::atoi(ItemOf(symbols, c.startSymbol, 0).c_str());
          if (n >= 1 && static_cast<size_t>(n) <= s.labels.size()) s.current = n - 1;
        }
        break;
      }
    }
    states.push_back(std::move(s));
  }
  // Runs after all states exist, because a figure may refer to a check list that comes later in
  // the request.
  for (auto& s : states) FollowTotal(s, states);
  return states;
}

// Expects states to be an edited copy of shown, with as many values in each check list. Greyed
// rows are put back first, so that the totals below count the restored values and not the edits.
void SettleControls(std::vector<ControlState>& states, const std::vector<ControlState>& shown) {
  for (size_t k = 0; k < states.size() && k < shown.size(); ++k) {
    ControlState& s = states[k];
    if (s.control.kind == DialogControl::Kind::kChecks)
      for (size_t i = 0; i < s.values.size() && i < s.greyed.size(); ++i)
        if (s.greyed[i]) s.values[i] = shown[k].values[i];
  }
  for (auto& s : states) FollowTotal(s, states);
}

// Stores the edited states, with shown as the reading before the edits. Hidden controls and
// read-only entries are not written, and neither are texts and figures.
void WriteControls(const std::vector<ControlState>& shown, const std::vector<ControlState>& states,
                   const std::string& event, SymbolStore& symbols) {
  for (size_t k = 0; k < states.size() && k < shown.size(); ++k) {
    const ControlState& s = states[k];
    const DialogControl& c = s.control;
    bool rows = c.kind == DialogControl::Kind::kChecks ? !s.values.empty()
                : c.kind == DialogControl::Kind::kTopics  ? !s.labels.empty()
                                                          : false;
    // The selected row is stored from 1, and only for the event the control names. This comes
    // before the checks below, so it happens even when no value was changed.
    if (rows && !c.currentSymbol.empty() && event == c.currentEvent)
      symbols.Assign(c.currentSymbol, {std::to_string(s.current + 1)});
    bool editable = c.kind == DialogControl::Kind::kRadio || c.kind == DialogControl::Kind::kChecks ||
                    (c.kind == DialogControl::Kind::kEntry && !s.readOnly);
    if (!editable || !s.shown) continue;
    bool changed = s.values != shown[k].values;
    // A default the user merely saw does not create a symbol: a radio shown as "1" over an unset
    // symbol leaves it unset. An existing radio or entry symbol is assigned even when unchanged,
    // but an unchanged check list is not.
    if (!s.existed && !changed) continue;
    if (s.existed && !changed && c.kind == DialogControl::Kind::kChecks) continue;
    std::vector<std::string> items = symbols.Items(c.symbol);
    if (c.kind == DialogControl::Kind::kChecks) {
      // Only the shown rows are overwritten, so items beyond the row cap survive; a list that has
      // become shorter is grown first.
      if (items.size() < s.values.size()) items.resize(s.values.size());
      std::copy(s.values.begin(), s.values.end(), items.begin());
    } else if (c.item > 0) {
      // Writing item 3 of a one-item list gives three items, the second of them empty.
      if (items.size() < static_cast<size_t>(c.item)) items.resize(static_cast<size_t>(c.item));
      items[static_cast<size_t>(c.item - 1)] = s.values[0];
    } else {
      // Without an item number the control owns the whole symbol, so a longer list is replaced by
      // this one value.
      items = {s.values[0]};
    }
    symbols.Assign(c.symbol, std::move(items));
  }
}

// Puts the label at the left and the size at the right edge. With width 20, "Help" and "1.5 MB"
// are parted by ten spaces. A long label is cut to leave at least one space before the size; the
// size itself is not cut.
std::string RowText(const ControlState& state, size_t i, size_t width) {
  std::string left = i < state.labels.size() ? state.labels[i] : std::string();
  if (i < state.greyed.size() && state.greyed[i] && !state.control.greyedMark.empty())
    left += " " + state.control.greyedMark;
  std::string right;
  if (i < state.sizes.size() && !state.sizes[i].empty())
    right = state.sizes[i] + (state.control.unit.empty() ? "" : " " + state.control.unit);
  if (right.empty()) return left.size() > width ? left.substr(0, width) : left;
  size_t room = width > right.size() + 1 ? width - right.size() - 1 : 0;
  if (left.size() > room) left = left.substr(0, room);
  return left + std::string(width - left.size() - right.size(), ' ') + right;
}

// Translates a text's value through valueWords. One more text than words makes the last text the
// fallback: words "0", "1" with texts "No", "Yes", "Unknown" turn "7" into "Unknown". Without a
// fallback the raw value is shown.
std::string ControlText(const ControlState& state) {
  const DialogControl& c = state.control;
  std::string value = state.values.empty() ? std::string() : state.values[0];
  if (c.kind == DialogControl::Kind::kText && !c.valueWords.empty()) {
    for (size_t i = 0; i < c.valueWords.size(); ++i)
      if (value == c.valueWords[i] && i < c.valueTexts.size()) return c.valueTexts[i];
    if (c.valueTexts.size() > c.valueWords.size()) return c.valueTexts.back();
    return value;
  }
  if (c.kind == DialogControl::Kind::kFigure) {
    std::string line = state.caption.empty() ? value : state.caption + " " + value;
    // The unit is left out when there is no value, so it does not stand alone after a caption.
    return value.empty() || c.unit.empty() ? line : line + " " + c.unit;
  }
  return value;
}

// A request with its own screen or controls gets just its text. Any other has its symbols listed,
// so the user can still see what goes in and what is read back.
std::string DialogBody(const DialogRequest& request, const SymbolStore& symbols) {
  std::string body = request.text;
  if (request.screen || !request.controls.empty()) return body;
  auto show = [&](const std::string& name, const char* note) {
    if (!body.empty()) body += "\n";
    body += name + note + ":";
    if (!symbols.Exists(name)) {
      body += " (not set)";
      return;
    }
    std::vector<std::string> items = symbols.Items(name);
    if (items.size() == 1) {
      // An empty single item is written as two quotes, to tell it from an unset symbol or an empty
      // list.
      body += " " + (items[0].empty() ? std::string("\"\"") : items[0]);
      return;
    }
    if (items.empty()) body += " (empty list)";
    for (size_t i = 0; i < items.size(); ++i) body += "\n  " + std::to_string(i + 1) + ". " + items[i];
  };
  if (!request.inSymbols.empty() || !request.outSymbols.empty()) body += "\n";
  for (const auto& name : request.inSymbols) show(name, "");
  // A symbol that is both input and output was listed above already and is not repeated.
  for (const auto& name : request.outSymbols)
    if (std::find(request.inSymbols.begin(), request.inSymbols.end(), name) == request.inSymbols.end())
      show(name, " (read back)");
  return body;
}

// A label comes from the forward symbol (for the continue event only), then the request's own
// label, then the known event word's label, and last the word itself.
std::vector<std::string> ButtonLabels(const DialogRequest& request, const SymbolStore& symbols) {
  std::vector<std::string> labels;
  for (size_t i = 0; i < request.events.size(); ++i) {
    const std::string& word = request.events[i];
    std::string label = i < request.eventLabels.size() ? request.eventLabels[i] : std::string();
    if (word == kEventContinue && !request.forwardLabelSymbol.empty()) {
      std::string forward = ItemOf(symbols, request.forwardLabelSymbol, 0);
      if (!forward.empty()) label = forward;
    }
    if (label.empty()) {
      const EventWord* e = FindEventWord(word);
      label = e ? e->label : word;
    }
    labels.push_back(label);
  }
  // Hot keys: a marked letter that another button took already goes, then every button
  // without one takes the first letter or digit of its label that is still free.
  std::set<int> taken;
  // The first pass settles all marked letters before any is handed out, so an automatic key cannot
  // take one that a later label asks for. With "&Next" and "&No", the second loses its mark here
  // and becomes "N&o" below.
  std::vector<bool> marked(labels.size(), false);
  for (size_t i = 0; i < labels.size(); ++i) {
    size_t amp = labels[i].find('&');
    if (amp == std::string::npos || amp + 1 >= labels[i].size()) continue;
    int key = std::tolower(static_cast<unsigned char>(labels[i][amp + 1]));
    if (taken.insert(key).second) {
      marked[i] = true;
    } else {
      labels[i].erase(amp, 1);
    }
  }
  for (size_t i = 0; i < labels.size(); ++i) {
    if (marked[i]) continue;
    std::string& l = labels[i];
    // Clears leftover marks, such as one at the end of a label with no letter after it.
    l.erase(std::remove(l.begin(), l.end(), '&'), l.end());
    for (size_t p = 0; p < l.size(); ++p) {
      unsigned char ch = static_cast<unsigned char>(l[p]);
      // Keys are compared in lower case. A label whose letters and digits are all taken ends up
      // without a hot key.
      if (!std::isalnum(ch) || !taken.insert(std::tolower(ch)).second) continue;
      l.insert(p, "&");
      break;
    }
  }
  return labels;
}

}  // namespace qx7::dialogs

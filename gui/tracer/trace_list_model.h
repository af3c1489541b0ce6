// The trace list's model for the toolkit: a LineStore shown as one row per
// line, every row as wide as the longest line at the font width (the
// horizontal extent), so the list scrolls sideways to the end of its
// longest line. GUI thread only.
#pragma once

#include <QAbstractListModel>

#include "gui/tracer/core/line_store.h"

namespace yk::tracer {

class TraceListModel : public QAbstractListModel {
 public:
  explicit TraceListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  // Adds a line, dropping lines from the top while `fixed` bounds the list
  // to `max_lines`.
  void Add(TraceLine line, bool fixed, uint32_t max_lines);
  void Clear();
  // Row size: the extent in pixels (at least) and the row height.
  void SetMetrics(int font_width, int row_height);

  const LineStore& store() const { return store_; }
  LineStore& store() { return store_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  LineStore store_;
  int font_width_ = 7;
  int row_height_ = 16;
  int extent_ = 0;
};

}  // namespace yk::tracer

#pragma once

#include <QRect>
#include <QString>

class BViewPrivate;

// What the test driver reads off a view's widget, on the display thread: worked out here from the
// widgets the kit builds, so that the product carries nothing that only tests call.

// The text the view shows: a control's label, a field's text, a menu field's choice, a box's label,
// the selected tab's label, the first selected row's first column; empty for other views.
QString shown_text(BViewPrivate* view);
// The part of the widget (in its coordinates) that a click in the middle of the view hits.
QRect active_rect(BViewPrivate* view);
// Whether the text the view shows fits whole in the part of the widget that shows it.
bool text_fits(BViewPrivate* view);
// Whether a text control's field shows every row of its text's ink (accents stacked above the
// capitals included): the rows of ink in the field, as drawn, against those of the text drawn unclipped.
bool field_ink_whole(BViewPrivate* view);

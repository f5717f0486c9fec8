#pragma once

class QAccessibleInterface;
class QObject;

// What screen readers see of the kit's own widgets, through Qt's accessibility bridge (AT-SPI on
// Linux): the widgets Qt has no interface for get one. Display thread.
void install_accessibility();

// The interface of a menu field's pop-up button, or null for any other object (MenuField.cpp).
QAccessibleInterface* menu_field_accessible(QObject* object);
// The interface of a slider, or null for any other object (SliderWidget.cpp).
QAccessibleInterface* slider_accessible(QObject* object);

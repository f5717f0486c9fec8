#include "TranslationUtils.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Apart from TranslationUtils.cpp so that only the programs that install it link QtCore.
bool BTranslationUtils::ReadQtResource(const char* path, size_t maxSize, std::string* data)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() < 0 || static_cast<quint64>(file.size()) > maxSize)
        return false;
    const QByteArray bytes = file.readAll();
    data->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

#pragma once

#include <QString>

// Every value that enters generated SQL text goes through here: single quotes around it,
// inner single quotes doubled. An empty value gives ''.
QString SqlLiteral(const QString &value);

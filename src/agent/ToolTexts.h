#pragma once
// The name, description and argument schema each registered tool gives the model, as the system prompt lists
// them. The tool classes take their texts from here, so the prompt reads the same whoever builds the tool.
#include <QString>

#include <optional>

namespace orvanta::agent {

struct ToolTexts {
    QString name;
    QString description;
    QString parametersSchema;
};

// The texts of one of the thirteen tool objects, by wire name; none for another name. The file search's follow
// whether locate is installed here.
std::optional<ToolTexts> toolTexts(const QString& name);

// The file search names the mechanism it really uses for plain keywords: locate when it is installed.
ToolTexts fileSearchTexts(bool locateAvailable);

} // namespace orvanta::agent

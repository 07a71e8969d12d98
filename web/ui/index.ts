export { CodeBlock } from "./CodeBlock";
export { GroupedSelect, type GroupedSelectGroup, type GroupedSelectOption, type GroupedSelectProps } from "./GroupedSelect";
export { Disclosure, RefreshMark } from "./marks";
export { rowStateClass } from "./list-row";
export { AlertDialog, ConfirmDialog } from "./ConfirmDialog";

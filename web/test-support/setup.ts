import { configure } from "@testing-library/react";

// Screens load their dialogs on first use and the fake shell answers on later
// ticks; on a loaded machine a cold module import alone can take more than the
// library's default second, so waits get a generous deadline everywhere.
configure({ asyncUtilTimeout: 5000 });

export declare const STRICT_POLICY: string;
export declare const cspBootstrapScript: string;
export declare const CSP_MARK: string;

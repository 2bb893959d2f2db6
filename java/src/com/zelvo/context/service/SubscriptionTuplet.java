package com.zelvo.context.service;

/** What a subscription asks for: the context type, its options and whether all data is wanted. */
public class SubscriptionTuplet {
    public String identifier = "";
    public boolean includeAllData;
    public String options = "";

    public SubscriptionTuplet() {}

    public SubscriptionTuplet(String identifier, boolean includeAllData, String options) {
        this.identifier = identifier;
        this.includeAllData = includeAllData;
        this.options = options;
    }
}

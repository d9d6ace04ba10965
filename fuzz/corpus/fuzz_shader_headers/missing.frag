int a;
#import missing_snippet
int b;

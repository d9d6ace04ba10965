#import
#import ;
#import nested
